#pragma once
// Work done on a thread of its own, in the order it was sent, for the thread that sent it (the main thread:
// pictures rasterised and sounds decoded before a frame needs them). The sender looks whether a job is done,
// takes back one not yet begun (to do it itself at once rather than after those queued before it) or waits
// for one begun. A job's fields belong to the worker from Send until Done says so, and to the sender again
// from then on; `done` is the queue's.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace fishtap::sdl {

template <class Job>
class JobQueue {
  public:
    explicit JobQueue(std::function<void(Job&)> run) : run_(std::move(run)), thread_([this] { Work(); }) {}
    ~JobQueue() { Stop(); }
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    void Send(std::shared_ptr<Job> job) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(job));
        }
        wake_.notify_one();
    }
    bool Done(const Job& job) {
        std::lock_guard lock(mutex_);
        return job.done;
    }
    // True when the job had not begun: it will not run, and is the sender's again.
    bool TakeBack(const std::shared_ptr<Job>& job) {
        std::lock_guard lock(mutex_);
        for (auto it = queue_.begin(); it != queue_.end(); ++it)
            if (*it == job) {
                queue_.erase(it);
                return true;
            }
        return false;
    }
    // Until a job sent and not taken back is done.
    void Wait(const Job& job) {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] { return job.done; });
    }
    // Hands every job of `pending` (a map whose values are jobs sent) that is done to `take`, and drops it
    // from the map.
    template <class Map, class Take>
    void TakeDone(Map& pending, Take take) {
        for (auto it = pending.begin(); it != pending.end();) {
            if (!Done(*it->second)) {
                ++it;
                continue;
            }
            std::shared_ptr<Job> job = std::move(it->second);
            it = pending.erase(it);
            take(*job);
        }
    }
    // Ends the worker after the job it is doing; jobs still queued do not run. Before the owner frees what
    // the jobs use.
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            if (stop_) return;
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

  private:
    void Work() {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            std::shared_ptr<Job> job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            run_(*job);
            lock.lock();
            job->done = true;
            finished_.notify_all();
        }
    }

    std::function<void(Job&)> run_;
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::deque<std::shared_ptr<Job>> queue_;
    bool stop_ = false;
    std::thread thread_;  // last: it starts once the rest is made
};

}  // namespace fishtap::sdl
