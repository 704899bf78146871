#pragma once

// The writers recording uses. The audio thread hands sample bytes to
// `write`, which copies them into one of ten preallocated buffers and wakes
// the file's writer thread through a semaphore: no allocation, no lock, no
// wait, no I/O. The writer thread writes full buffers to the disk in order.
// When every buffer is still waiting for the disk, `write` accepts fewer
// bytes than offered and the overrun is counted; a failed disk write makes
// every later `write` accept nothing and is reported when the file closes.

#include "QuendraCore/AudioFiles/FileWave.h"
#include "QuendraCore/AudioFiles/RawAudioFile.h"

#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// The ring of write buffers between one producer (the audio thread) and the
// writer thread. `Sink` provides `bool WriteBlock(const std::uint8_t*,
// std::size_t)`, called on the writer thread.
template <typename Sink>
class _write_data_holder_t {
public:
    static constexpr int kBuffers = 10;

    _write_data_holder_t() { sem_init(&wake_, 0, 0); }
    _write_data_holder_t(const _write_data_holder_t&) = delete;
    _write_data_holder_t& operator=(const _write_data_holder_t&) = delete;
    ~_write_data_holder_t() {
        Stop();
        sem_destroy(&wake_);
    }

    // Allocates the buffers (`bytes` each, a multiple of `granule`). Not for
    // the audio thread.
    void Allocate(std::size_t bytes, std::size_t granule) {
        granule = granule ? granule : 1;
        size_ = std::max<std::size_t>(granule, bytes / granule * granule);
        for (auto& buffer : buffers_) {
            buffer.data = std::make_unique<std::uint8_t[]>(size_);
            buffer.length = 0;
            buffer.state.store(kFree, std::memory_order_relaxed);
        }
        fill_ = 0;
        drain_ = 0;
    }
    bool IsAllocated() const { return size_ != 0; }
    std::size_t BufferBytes() const { return size_; }

    // Starts the writer thread: `begin` runs first on it (opening the file),
    // then full buffers go to `sink`, and `end` runs after the last one.
    void Start(Sink* sink, std::function<bool()> begin, std::function<void(bool ok)> end) {
        sink_ = sink;
        thread_ = std::thread([this, begin = std::move(begin), end = std::move(end)] {
            bool ok = !begin || begin();
            if (!ok) {
                failed_.store(true, std::memory_order_release);
            }
            for (;;) {
                while (sem_wait(&wake_) != 0) {
                }
                Drain();
                if (closing_.load(std::memory_order_acquire)) {
                    Drain();
                    break;
                }
            }
            if (end) {
                end(!failed_.load(std::memory_order_acquire));
            }
        });
    }

    // Audio thread: copies bytes in; returns the bytes accepted.
    std::size_t Push(const void* data, std::size_t bytes) {
        if (failed_.load(std::memory_order_relaxed) || !size_) {
            return 0;
        }
        const auto* in = static_cast<const std::uint8_t*>(data);
        std::size_t done = 0;
        while (done < bytes) {
            Buffer& buffer = buffers_[fill_];
            if (buffer.state.load(std::memory_order_acquire) != kFree) {
                overruns_.fetch_add(1, std::memory_order_relaxed);
                break;
            }
            const std::size_t n = std::min(bytes - done, size_ - buffer.length);
            std::memcpy(buffer.data.get() + buffer.length, in + done, n);
            buffer.length += n;
            done += n;
            if (buffer.length == size_) {
                Hand(buffer);
            }
        }
        return done;
    }

    // Hands the partly filled buffer over and lets the thread finish; with
    // `wait` joins it. Not for the audio thread.
    void Finish(bool wait) {
        Buffer& buffer = buffers_[fill_];
        if (buffer.length > 0 && buffer.state.load(std::memory_order_acquire) == kFree) {
            Hand(buffer);
        }
        closing_.store(true, std::memory_order_release);
        sem_post(&wake_);
        if (wait) {
            Stop();
        }
    }
    void Stop() {
        if (thread_.joinable()) {
            if (!closing_.load()) {
                closing_.store(true);
                sem_post(&wake_);
            }
            thread_.join();
        }
    }

    bool Failed() const { return failed_.load(std::memory_order_acquire); }
    void SetFailed() { failed_.store(true, std::memory_order_release); }
    std::uint64_t Overruns() const { return overruns_.load(std::memory_order_relaxed); }

private:
    enum : int { kFree = 0, kReady = 1 };
    struct Buffer {
        std::unique_ptr<std::uint8_t[]> data;
        std::size_t length = 0;
        std::atomic<int> state{kFree};
    };

    void Hand(Buffer& buffer) {
        buffer.state.store(kReady, std::memory_order_release);
        fill_ = (fill_ + 1) % kBuffers;
        sem_post(&wake_);
    }

    // Writer thread: writes every ready buffer in order.
    void Drain() {
        for (;;) {
            Buffer& buffer = buffers_[drain_];
            if (buffer.state.load(std::memory_order_acquire) != kReady) {
                return;
            }
            if (!failed_.load(std::memory_order_relaxed) &&
                !sink_->WriteBlock(buffer.data.get(), buffer.length)) {
                failed_.store(true, std::memory_order_release);
            }
            buffer.length = 0;
            buffer.state.store(kFree, std::memory_order_release);
            drain_ = (drain_ + 1) % kBuffers;
        }
    }

    Buffer buffers_[kBuffers];
    std::size_t size_ = 0;
    int fill_ = 0;  // producer side
    int drain_ = 0; // writer side
    sem_t wake_;
    std::thread thread_;
    Sink* sink_ = nullptr;
    std::atomic<bool> closing_{false};
    std::atomic<bool> failed_{false};
    std::atomic<std::uint64_t> overruns_{0};
};

// An audio file written by its own thread.
class CFileWaveBuf : public CFileWave {
public:
    using Completion = std::function<void(bool ok)>;

    CFileWaveBuf();
    ~CFileWaveBuf() override;

    // Allocates `bytes` of buffer memory in ten buffers. Not for the audio thread.
    void buf_init(std::size_t bytes);
    // Starts the writer thread, which creates the file in the format of `wf`
    // (as open_w does) and reports through `completion` on that thread. When
    // buf_init was not called, allocates ten buffers of `bufferingBytes`.
    bool open_w_async(const std::string& name, std::size_t bufferingBytes, Completion completion);
    // Audio thread: queues the bytes; returns the bytes accepted (fewer: the
    // disk did not keep up or failed).
    int write(char* data, unsigned bytes, bool countFrames) override;
    // Flushes, closes (mode as in close()) and reports on the writer thread.
    void close_async(int mode, Completion completion);
    // Waits for the writer thread after close_async.
    void wait_closed();

    std::int64_t GetFramesWritten() const { return framesWritten_.load(std::memory_order_relaxed); }
    std::uint64_t GetOverruns() const { return holder_.Overruns(); }
    bool HasWriteFailed() const { return holder_.Failed(); }
    const std::string& GetFileName() const { return fileName_; }

    // Called on the writer thread before each disk write; returning false
    // makes that write fail. Lets tests stall or break the disk.
    std::function<bool()> beforeDiskWrite;

    bool WriteBlock(const std::uint8_t* data, std::size_t bytes);

private:
    _write_data_holder_t<CFileWaveBuf> holder_;
    std::string fileName_;
    std::atomic<std::int64_t> framesWritten_{0};
    std::atomic<int> closeMode_{0};
    Completion closeCompletion_;
    bool started_ = false;
};

// A plain file written by its own thread (the peak files of recordings).
class CFileBufferedWrite {
public:
    using Completion = std::function<void(bool ok)>;

    CFileBufferedWrite() = default;
    ~CFileBufferedWrite();

    // Creates the file and starts the writer thread (ten buffers of
    // `bufferBytes`). Not for the audio thread.
    bool Open(const std::string& path, std::size_t bufferBytes = 65536);
    // Queues bytes without blocking; returns the bytes accepted.
    std::size_t Write(const void* data, std::size_t bytes) { return holder_.Push(data, bytes); }
    // Flushes and closes the file on the writer thread and reports there.
    void Close(Completion completion);
    bool HasFailed() const { return holder_.Failed(); }
    const std::string& GetPath() const { return path_; }

    bool WriteBlock(const std::uint8_t* data, std::size_t bytes);

private:
    _write_data_holder_t<CFileBufferedWrite> holder_;
    Quendra::AudioFiles::RawAudioFile file_;
    std::int64_t offset_ = 0;
    std::string path_;
    Completion completion_;
    bool open_ = false;
};
