#pragma once

// The engine's locks and events: a recursive critical section and a
// manual- or auto-reset event over a pthread mutex and condition. Header-only
// so that plug-in side code can use them too. None of these may be used on
// the audio thread.

#include <pthread.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace Quendra::Sync {

class CCritSec {
public:
    CCritSec() {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(&mutex_, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;
    ~CCritSec() { pthread_mutex_destroy(&mutex_); }

    void Lock() { pthread_mutex_lock(&mutex_); }
    void Unlock() { pthread_mutex_unlock(&mutex_); }
    bool TryLock() { return pthread_mutex_trylock(&mutex_) == 0; }
    // std::lock_guard compatibility.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    pthread_mutex_t mutex_;
};

class CAutoLock {
public:
    explicit CAutoLock(CCritSec* lock) : lock_(lock) { lock_->Lock(); }
    explicit CAutoLock(CCritSec& lock) : CAutoLock(&lock) {}
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;
    ~CAutoLock() { lock_->Unlock(); }

private:
    CCritSec* lock_;
};

// An event: with AutoReset a successful wait clears it again, otherwise it
// stays set until Reset().
template <bool AutoReset>
class MacEvent {
public:
    MacEvent() = default;
    MacEvent(const MacEvent&) = delete;
    MacEvent& operator=(const MacEvent&) = delete;
    ~MacEvent() { Close(); }

    void Init(bool initiallySet = false) {
        if (initialized_) {
            return;
        }
        pthread_mutex_init(&mutex_, nullptr);
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&cond_, &attr);
        pthread_condattr_destroy(&attr);
        set_ = initiallySet;
        initialized_ = true;
    }
    bool IsInitialized() const { return initialized_; }
    void Close() {
        if (initialized_) {
            pthread_cond_destroy(&cond_);
            pthread_mutex_destroy(&mutex_);
            initialized_ = false;
        }
    }
    void Set() {
        pthread_mutex_lock(&mutex_);
        set_ = true;
        if (AutoReset) {
            pthread_cond_signal(&cond_);
        } else {
            pthread_cond_broadcast(&cond_);
        }
        pthread_mutex_unlock(&mutex_);
    }
    void Reset() {
        pthread_mutex_lock(&mutex_);
        set_ = false;
        pthread_mutex_unlock(&mutex_);
    }
    // Waits until set or `ms` milliseconds pass (negative: forever); true
    // when the event was set.
    bool MyWaitOnConditionFunction(std::int64_t ms) {
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        if (ms >= 0) {
            deadline.tv_sec += static_cast<time_t>(ms / 1000);
            deadline.tv_nsec += static_cast<long>((ms % 1000) * 1000000);
            if (deadline.tv_nsec >= 1000000000L) {
                deadline.tv_sec += 1;
                deadline.tv_nsec -= 1000000000L;
            }
        }
        pthread_mutex_lock(&mutex_);
        while (!set_) {
            const int rc = ms < 0 ? pthread_cond_wait(&cond_, &mutex_)
                                  : pthread_cond_timedwait(&cond_, &mutex_, &deadline);
            if (rc == ETIMEDOUT) {
                break;
            }
        }
        const bool wasSet = set_;
        if (AutoReset) {
            set_ = false;
        }
        pthread_mutex_unlock(&mutex_);
        return wasSet;
    }
    bool Wait(std::int64_t ms = -1) { return MyWaitOnConditionFunction(ms); }

private:
    pthread_mutex_t mutex_{};
    pthread_cond_t cond_{};
    bool set_ = false;
    bool initialized_ = false;
};

} // namespace Quendra::Sync
