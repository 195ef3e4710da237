#pragma once
// A unit of work that a queue starts and that tells the queue when it is finished, and the queue that runs at most
// a given number of them at once. Operations here are concurrent: start() returns at once and the operation reports
// its end later, from any thread.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace quiven {

class OperationQueue;

class Operation : public std::enable_shared_from_this<Operation> {
public:
    virtual ~Operation() = default;

    // Begins the work; called by a queue (or directly). Returns without waiting for the work to end.
    virtual void start() = 0;
    virtual void cancel();

    virtual bool isExecuting() const = 0;
    virtual bool isFinished() const = 0;
    bool isCancelled() const;

    // A queue starts an operation only once every dependency has finished, higher priorities first.
    void addDependency(std::shared_ptr<Operation> op);
    bool isReady() const;
    int queuePriority() const;
    void setQueuePriority(int priority);

protected:
    // The operation's end: the queue that runs it frees its slot and starts the next one.
    void operationDidFinish();

private:
    friend class OperationQueue;
    mutable std::mutex opMutex_;
    bool cancelled_ = false;
    int priority_ = 0;
    std::vector<std::shared_ptr<Operation>> dependencies_;
    std::weak_ptr<OperationQueue> queue_;
};

class OperationQueue : public std::enable_shared_from_this<OperationQueue> {
public:
    static std::shared_ptr<OperationQueue> create(std::size_t maxConcurrent);
    virtual ~OperationQueue() = default;

    virtual void addOperation(std::shared_ptr<Operation> op);
    // A suspended queue starts nothing new.
    void setSuspended(bool suspended);
    bool isSuspended() const;
    void setMaxConcurrentOperationCount(std::size_t n);
    std::size_t maxConcurrentOperationCount() const;
    // Waiting plus running operations.
    std::size_t operationCount() const;
    std::size_t runningCount() const;
    virtual void cancelAllOperations();
    // Waiting and running operations.
    std::vector<std::shared_ptr<Operation>> operations() const;

protected:
    explicit OperationQueue(std::size_t maxConcurrent) : max_(maxConcurrent) {}

private:
    friend class Operation;
    void finished(Operation* op);
    void startWaiting();

    mutable std::mutex mutex_;
    std::size_t max_;
    bool suspended_ = false;
    std::deque<std::shared_ptr<Operation>> waiting_;
    std::vector<std::shared_ptr<Operation>> running_;
};

}  // namespace quiven
