#include "http/Operation.h"

#include <algorithm>

namespace quiven {

void Operation::cancel() {
    std::lock_guard lock(opMutex_);
    cancelled_ = true;
}

bool Operation::isCancelled() const {
    std::lock_guard lock(opMutex_);
    return cancelled_;
}

void Operation::operationDidFinish() {
    std::shared_ptr<OperationQueue> q;
    {
        std::lock_guard lock(opMutex_);
        q = queue_.lock();
        queue_.reset();
    }
    if (q) q->finished(this);
}

void Operation::addDependency(std::shared_ptr<Operation> op) {
    std::lock_guard lock(opMutex_);
    if (op && op.get() != this) dependencies_.push_back(std::move(op));
}

bool Operation::isReady() const {
    std::vector<std::shared_ptr<Operation>> deps;
    {
        std::lock_guard lock(opMutex_);
        deps = dependencies_;
    }
    return std::all_of(deps.begin(), deps.end(), [](auto& d) { return d->isFinished(); });
}

int Operation::queuePriority() const {
    std::lock_guard lock(opMutex_);
    return priority_;
}

void Operation::setQueuePriority(int priority) {
    std::lock_guard lock(opMutex_);
    priority_ = priority;
}

std::shared_ptr<OperationQueue> OperationQueue::create(std::size_t maxConcurrent) {
    return std::shared_ptr<OperationQueue>(new OperationQueue(maxConcurrent));
}

void OperationQueue::addOperation(std::shared_ptr<Operation> op) {
    if (!op) return;
    {
        std::lock_guard lock(op->opMutex_);
        op->queue_ = weak_from_this();
    }
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(op));
    }
    startWaiting();
}

void OperationQueue::setMaxConcurrentOperationCount(std::size_t n) {
    {
        std::lock_guard lock(mutex_);
        max_ = n;
    }
    startWaiting();
}

void OperationQueue::setSuspended(bool suspended) {
    {
        std::lock_guard lock(mutex_);
        suspended_ = suspended;
    }
    if (!suspended) startWaiting();
}

bool OperationQueue::isSuspended() const {
    std::lock_guard lock(mutex_);
    return suspended_;
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Operation>> all(running_.begin(), running_.end());
    all.insert(all.end(), waiting_.begin(), waiting_.end());
    return all;
}

std::size_t OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(mutex_);
    return max_;
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard lock(mutex_);
    return waiting_.size() + running_.size();
}

std::size_t OperationQueue::runningCount() const {
    std::lock_guard lock(mutex_);
    return running_.size();
}

void OperationQueue::cancelAllOperations() {
    std::vector<std::shared_ptr<Operation>> all;
    {
        std::lock_guard lock(mutex_);
        all.assign(running_.begin(), running_.end());
        all.insert(all.end(), waiting_.begin(), waiting_.end());
    }
    for (auto& op : all) op->cancel();
}

void OperationQueue::finished(Operation* op) {
    std::shared_ptr<Operation> keep;  // released outside the lock
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(running_.begin(), running_.end(), [op](auto& p) { return p.get() == op; });
        if (it != running_.end()) {
            keep = *it;
            running_.erase(it);
        } else {
            auto w = std::find_if(waiting_.begin(), waiting_.end(), [op](auto& p) { return p.get() == op; });
            if (w != waiting_.end()) {
                keep = *w;
                waiting_.erase(w);
            }
        }
    }
    startWaiting();
}

void OperationQueue::startWaiting() {
    for (;;) {
        std::shared_ptr<Operation> next;
        {
            std::lock_guard lock(mutex_);
            if (suspended_ || waiting_.empty() || running_.size() >= max_) return;
            // The first ready operation of the highest priority; one that ended while waiting is always taken.
            auto pick = waiting_.end();
            for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
                if (!(*it)->isFinished() && !(*it)->isReady()) continue;
                if (pick == waiting_.end() || (*it)->queuePriority() > (*pick)->queuePriority()) pick = it;
            }
            if (pick == waiting_.end()) return;
            next = *pick;
            waiting_.erase(pick);
            running_.push_back(next);
        }
        // An operation that already ended (cancelled while waiting) frees its slot at once.
        if (next->isFinished()) {
            finished(next.get());
            continue;
        }
        next->start();
    }
}

}  // namespace quiven
