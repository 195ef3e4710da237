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
            if (waiting_.empty() || running_.size() >= max_) return;
            next = waiting_.front();
            waiting_.pop_front();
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
