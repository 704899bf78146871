#include "QuendraCore/AudioFiles/AsyncWriter.h"

CFileWaveBuf::CFileWaveBuf() = default;

CFileWaveBuf::~CFileWaveBuf() {
    if (started_) {
        holder_.Finish(true);
    }
}

void CFileWaveBuf::buf_init(std::size_t bytes) {
    const std::size_t granule = wf.nBlockAlign ? wf.nBlockAlign : 1;
    holder_.Allocate(bytes / _write_data_holder_t<CFileWaveBuf>::kBuffers, granule);
}

bool CFileWaveBuf::open_w_async(const std::string& name, std::size_t bufferingBytes, Completion completion) {
    if (started_) {
        return false;
    }
    if (!holder_.IsAllocated()) {
        holder_.Allocate(bufferingBytes ? bufferingBytes : 262144, wf.nBlockAlign ? wf.nBlockAlign : 1);
    }
    fileName_ = name;
    started_ = true;
    holder_.Start(
        this,
        [this, completion = std::move(completion)] {
            const bool ok = CFileWave::open_w(fileName_.c_str(), true);
            if (completion) {
                completion(ok);
            }
            return ok;
        },
        [this](bool ok) {
            const bool closed = CFileWave::close(closeMode_.load());
            if (closeCompletion_) {
                closeCompletion_(ok && closed);
            }
        });
    return true;
}

int CFileWaveBuf::write(char* data, unsigned bytes, bool countFrames) {
    if (!started_) {
        return -1;
    }
    const std::size_t accepted = holder_.Push(data, bytes);
    if (countFrames && wf.nBlockAlign) {
        framesWritten_.fetch_add(static_cast<std::int64_t>(accepted / wf.nBlockAlign),
                                 std::memory_order_relaxed);
    }
    return static_cast<int>(accepted);
}

bool CFileWaveBuf::WriteBlock(const std::uint8_t* data, std::size_t bytes) {
    if (!IsOpen() || (beforeDiskWrite && !beforeDiskWrite())) {
        return false;
    }
    return CFileWave::write(reinterpret_cast<char*>(const_cast<std::uint8_t*>(data)),
                            static_cast<unsigned>(bytes), true) == static_cast<int>(bytes);
}

void CFileWaveBuf::close_async(int mode, Completion completion) {
    if (!started_) {
        if (completion) {
            completion(false);
        }
        return;
    }
    closeMode_.store(mode);
    closeCompletion_ = std::move(completion);
    holder_.Finish(false);
}

void CFileWaveBuf::wait_closed() {
    holder_.Stop();
}

// ---------------------------------------------------------------- CFileBufferedWrite

CFileBufferedWrite::~CFileBufferedWrite() {
    if (open_) {
        holder_.Finish(true);
    }
}

bool CFileBufferedWrite::Open(const std::string& path, std::size_t bufferBytes) {
    if (open_ || !file_.Open(path, Quendra::AudioFiles::RawAudioFile::Mode::Create)) {
        return false;
    }
    path_ = path;
    open_ = true;
    holder_.Allocate(bufferBytes, 1);
    holder_.Start(this, nullptr, [this](bool ok) {
        const bool closed = file_.Close();
        if (completion_) {
            completion_(ok && closed);
        }
    });
    return true;
}

bool CFileBufferedWrite::WriteBlock(const std::uint8_t* data, std::size_t bytes) {
    const bool ok = file_.WriteExact(offset_, data, static_cast<std::int64_t>(bytes));
    offset_ += static_cast<std::int64_t>(bytes);
    return ok;
}

void CFileBufferedWrite::Close(Completion completion) {
    if (!open_) {
        if (completion) {
            completion(false);
        }
        return;
    }
    completion_ = std::move(completion);
    holder_.Finish(true);
    open_ = false;
}
