// The recorders' one worker pattern: jobs handed over by the machine
// thread are encoded on worker threads, possibly several at once, and
// their results written strictly in the order the jobs came, so that a
// file depends on the jobs alone and never on the threads' timing.
//
// The machine thread only waits when `max_in_flight` jobs are not yet
// written, which bounds the memory a slow encoder can take. The first
// exception of an encode or a write becomes error(); nothing is written
// after it.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/record/usable_cores.h"

namespace platform::record {

// How many workers a recording encodes with: `asked` when it is above 0,
// else one a core the process may use (usable_cores.h), up to 8. The
// machine thread needs no core of its own: when the workers fall behind it
// waits for them, and when it is busy they wait for jobs.
inline int worker_count(int asked, int cores) {
    constexpr int most_workers = 8;
    if (asked > 0) return asked;
    return std::clamp(cores, 1, most_workers);
}
inline int worker_count(int asked) { return worker_count(asked, asked > 0 ? 0 : usable_cores()); }

template <typename Job, typename Result>
class Ordered_workers {
public:
    using Encode = std::function<Result(Job&)>;
    using Write = std::function<void(Result&)>;

    Ordered_workers(int workers, std::size_t max_in_flight, Encode encode, Write write)
        : encode_(std::move(encode)),
          write_(std::move(write)),
          max_in_flight_(max_in_flight) {
        for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    }
    // Drops the jobs not yet started and waits for the workers.
    ~Ordered_workers() {
        {
            std::lock_guard lock(mutex_);
            queue_.clear();
        }
        stop();
    }
    Ordered_workers(const Ordered_workers&) = delete;
    Ordered_workers& operator=(const Ordered_workers&) = delete;

    void submit(Job job) {
        std::unique_lock lock(mutex_);
        space_cv_.wait(lock, [this] { return next_sequence_ - next_to_write_ < max_in_flight_; });
        queue_.push_back({next_sequence_++, std::move(job)});
        work_cv_.notify_one();
    }

    // Waits until every job submitted is written, then stops the workers.
    void finish() {
        {
            std::unique_lock lock(mutex_);
            space_cv_.wait(lock, [this] { return next_to_write_ == next_sequence_; });
        }
        stop();
    }

    // After finish: empty when every result was written.
    std::string error() const {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    struct Numbered_job {
        std::uint64_t sequence;
        Job job;
    };

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        work_cv_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }

    void fail(const std::exception& e) {
        std::lock_guard lock(mutex_);
        if (error_.empty()) error_ = e.what();
    }

    void work() {
        for (;;) {
            Numbered_job n;
            {
                std::unique_lock lock(mutex_);
                work_cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
                if (queue_.empty()) return;
                n = std::move(queue_.front());
                queue_.pop_front();
            }
            Result result{};
            try {
                result = encode_(n.job);
            } catch (const std::exception& e) {
                fail(e);
            }
            write_in_order(n.sequence, std::move(result));
        }
    }

    // One thread at a time writes, outside the lock, every result that is
    // next in order; the others leave theirs for it.
    void write_in_order(std::uint64_t sequence, Result result) {
        std::unique_lock lock(mutex_);
        done_.emplace(sequence, std::move(result));
        if (writing_) return;
        writing_ = true;
        for (auto it = done_.find(next_to_write_); it != done_.end(); it = done_.find(next_to_write_)) {
            Result next = std::move(it->second);
            done_.erase(it);
            const bool write = error_.empty();
            lock.unlock();
            if (write) {
                try {
                    write_(next);
                } catch (const std::exception& e) {
                    fail(e);
                }
            }
            lock.lock();
            ++next_to_write_;
            space_cv_.notify_all();
        }
        writing_ = false;
    }

    Encode encode_;
    Write write_;
    const std::size_t max_in_flight_;

    mutable std::mutex mutex_;
    std::condition_variable work_cv_;  // a job waits, or stop
    std::condition_variable space_cv_; // a result was written
    std::deque<Numbered_job> queue_;
    std::map<std::uint64_t, Result> done_; // encoded, waiting for their turn
    std::uint64_t next_sequence_ = 0;
    std::uint64_t next_to_write_ = 0;
    bool writing_ = false;
    bool stop_ = false;
    std::string error_;
    std::vector<std::thread> threads_;
};

} // namespace platform::record
