#include "QuendraCore/AudioFiles/FlacCodec.h"

#include "QuendraCore/AudioFiles/FileWave.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace Quendra::AudioFiles {

std::shared_ptr<float> FlacWrapper::progressCell;
MulticastEvent<void(float)> FlacWrapper::OnProgress;

namespace {
// libFLAC handles past this many frames are treated as damaged.
constexpr std::int64_t kMaxFlacFrames = 1ll << 40;
} // namespace

namespace {

// The decoder's planar 32-bit samples as little-endian WAV sample bytes of
// Width bytes, channel by channel: whole values are stored, so each channel
// is one pass the compiler can vectorise. 8-bit WAV samples are unsigned.
static_assert(std::endian::native == std::endian::little, "WAV sample bytes are stored as native values");

template <unsigned Width>
void Interleave(const FLAC__int32* const buffer[], std::size_t frames, unsigned channels, unsigned shift,
                std::uint8_t* out) {
    const std::size_t stride = std::size_t{Width} * channels;
    for (unsigned c = 0; c < channels; ++c) {
        const FLAC__int32* in = buffer[c];
        std::uint8_t* dst = out + std::size_t{Width} * c;
        for (std::size_t i = 0; i < frames; ++i) {
            std::uint32_t v = static_cast<std::uint32_t>(in[i]) << shift;
            if constexpr (Width == 1) {
                v += 0x80;
                dst[i * stride] = static_cast<std::uint8_t>(v);
            } else if constexpr (Width == 2) {
                const auto value = static_cast<std::uint16_t>(v);
                std::memcpy(dst + i * stride, &value, 2);
            } else if constexpr (Width == 3) {
                const auto low = static_cast<std::uint16_t>(v);
                std::memcpy(dst + i * stride, &low, 2);
                dst[i * stride + 2] = static_cast<std::uint8_t>(v >> 16);
            } else {
                std::memcpy(dst + i * stride, &v, 4);
            }
        }
    }
}

} // namespace

struct FlacDecoder::Callbacks {
    static FLAC__StreamDecoderReadStatus Read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                              void* data) {
        auto* self = static_cast<FlacDecoder*>(data);
        if (*bytes == 0) {
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        }
        const std::int64_t got =
            self->file_->ReadAt(self->readOffset_, buffer, static_cast<std::int64_t>(*bytes));
        if (got < 0) {
            *bytes = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        }
        self->readOffset_ += got;
        *bytes = static_cast<size_t>(got);
        return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                        : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    static FLAC__StreamDecoderSeekStatus Seek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data) {
        auto* self = static_cast<FlacDecoder*>(data);
        if (static_cast<std::int64_t>(offset) > self->fileSize_) {
            return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        }
        self->readOffset_ = static_cast<std::int64_t>(offset);
        return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
    }
    static FLAC__StreamDecoderTellStatus Tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data) {
        *offset = static_cast<FLAC__uint64>(static_cast<FlacDecoder*>(data)->readOffset_);
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    static FLAC__StreamDecoderLengthStatus Length(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                                  void* data) {
        *length = static_cast<FLAC__uint64>(static_cast<FlacDecoder*>(data)->fileSize_);
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }
    static FLAC__bool Eof(const FLAC__StreamDecoder*, void* data) {
        auto* self = static_cast<FlacDecoder*>(data);
        return self->readOffset_ >= self->fileSize_;
    }
    static FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                const FLAC__int32* const buffer[], void* data) {
        auto* self = static_cast<FlacDecoder*>(data);
        const unsigned channels = frame->header.channels;
        const unsigned bits = frame->header.bits_per_sample;
        if (!self->haveInfo_ || channels != self->channels_ || bits != self->bits_) {
            self->error_ = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        const unsigned width = self->ContainerBytes();
        const unsigned shift = width * 8 - bits;
        const std::size_t frames = frame->header.blocksize;
        self->block_.resize(frames * channels * width);
        switch (width) {
        case 1:
            Interleave<1>(buffer, frames, channels, shift, self->block_.data());
            break;
        case 2:
            Interleave<2>(buffer, frames, channels, shift, self->block_.data());
            break;
        case 3:
            Interleave<3>(buffer, frames, channels, shift, self->block_.data());
            break;
        default:
            Interleave<4>(buffer, frames, channels, shift, self->block_.data());
            break;
        }
        self->blockStart_ = self->nextFrame_;
        self->blockFrames_ = static_cast<std::int64_t>(frames);
        self->nextFrame_ += static_cast<std::int64_t>(frames);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    static void Metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data) {
        auto* self = static_cast<FlacDecoder*>(data);
        if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO) {
            const auto& info = metadata->data.stream_info;
            self->channels_ = info.channels;
            self->rate_ = info.sample_rate;
            self->bits_ = info.bits_per_sample;
            self->totalFrames_ = static_cast<std::int64_t>(info.total_samples);
            self->haveInfo_ = true;
        } else if (metadata->type == FLAC__METADATA_TYPE_APPLICATION &&
                   std::memcmp(metadata->data.application.id, "riff", 4) == 0 && metadata->length >= 12) {
            // One RIFF chunk of the source file per block (after the 4-byte id).
            const FLAC__byte* chunk = metadata->data.application.data;
            const std::size_t length = metadata->length - 4;
            const std::uint32_t size = static_cast<std::uint32_t>(chunk[4]) | chunk[5] << 8 | chunk[6] << 16 |
                                       static_cast<std::uint32_t>(chunk[7]) << 24;
            if (size <= length - 8) {
                self->foreign_.emplace_back(std::string(reinterpret_cast<const char*>(chunk), 4),
                                            std::vector<std::uint8_t>(chunk + 8, chunk + 8 + size));
            }
        }
    }
    static void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
        static_cast<FlacDecoder*>(data)->error_ = true;
    }
};

FlacDecoder::FlacDecoder() = default;

FlacDecoder::~FlacDecoder() {
    if (decoder_) {
        auto* decoder = static_cast<FLAC__StreamDecoder*>(decoder_);
        FLAC__stream_decoder_finish(decoder);
        FLAC__stream_decoder_delete(decoder);
    }
}

bool FlacDecoder::Open(RawAudioFile* file, std::string& error) {
    file_ = file;
    fileSize_ = file->Size();
    auto* decoder = FLAC__stream_decoder_new();
    if (!decoder) {
        error = "Error creating the FLAC decoder";
        return false;
    }
    decoder_ = decoder;
    FLAC__stream_decoder_set_md5_checking(decoder, false);
    FLAC__stream_decoder_set_metadata_respond(decoder, FLAC__METADATA_TYPE_APPLICATION);
    if (FLAC__stream_decoder_init_stream(decoder, Callbacks::Read, Callbacks::Seek, Callbacks::Tell,
                                         Callbacks::Length, Callbacks::Eof, Callbacks::Write,
                                         Callbacks::Metadata, Callbacks::Error,
                                         this) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        error = "Error creating the FLAC decoder";
        return false;
    }
    if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder) || !haveInfo_) {
        error = "Damaged FLAC file";
        return false;
    }
    if (channels_ == 0 || channels_ > 8 || rate_ == 0 || bits_ < 4 || bits_ > 32) {
        error = "Unsupported FLAC format";
        return false;
    }
    if (totalFrames_ <= 0 || totalFrames_ > kMaxFlacFrames) {
        // A stream without a length (piped encoder): count it once.
        totalFrames_ = 0;
        nextFrame_ = 0;
        while (FLAC__stream_decoder_get_state(decoder) < FLAC__STREAM_DECODER_END_OF_STREAM && !error_) {
            if (!FLAC__stream_decoder_process_single(decoder)) {
                break;
            }
        }
        totalFrames_ = nextFrame_;
        if (!FLAC__stream_decoder_reset(decoder) ||
            !FLAC__stream_decoder_process_until_end_of_metadata(decoder)) {
            error = "Damaged FLAC file";
            return false;
        }
        blockFrames_ = 0;
        nextFrame_ = 0;
        error_ = false;
    }
    return true;
}

bool FlacDecoder::SeekTo(std::int64_t frame) {
    auto* decoder = static_cast<FLAC__StreamDecoder*>(decoder_);
    blockFrames_ = 0;
    nextFrame_ = frame;
    if (frame == 0 && FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC &&
        readOffset_ == 0) {
        return true;
    }
    if (!FLAC__stream_decoder_seek_absolute(decoder, static_cast<FLAC__uint64>(frame))) {
        if (FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_SEEK_ERROR) {
            FLAC__stream_decoder_flush(decoder);
        }
        error_ = true;
        return false;
    }
    return true;
}

std::int64_t FlacDecoder::Read(std::int64_t frame, std::uint8_t* out, std::int64_t frames) {
    auto* decoder = static_cast<FLAC__StreamDecoder*>(decoder_);
    const std::int64_t frameBytes = static_cast<std::int64_t>(ContainerBytes() * channels_);
    frames = std::min(frames, totalFrames_ - frame);
    std::int64_t done = 0;
    while (done < frames) {
        const std::int64_t want = frame + done;
        if (want >= blockStart_ && want < blockStart_ + blockFrames_) {
            const std::int64_t take = std::min(frames - done, blockStart_ + blockFrames_ - want);
            std::memcpy(out + done * frameBytes, block_.data() + (want - blockStart_) * frameBytes,
                        static_cast<std::size_t>(take * frameBytes));
            done += take;
            continue;
        }
        if (want != nextFrame_ || blockFrames_ == 0) {
            if (want != nextFrame_ && !SeekTo(want)) {
                break;
            }
            if (blockFrames_ > 0 && want >= blockStart_ && want < blockStart_ + blockFrames_) {
                continue; // the seek decoded the block already
            }
        }
        const std::int64_t before = nextFrame_;
        if (!FLAC__stream_decoder_process_single(decoder) || error_ || nextFrame_ == before) {
            break;
        }
    }
    return done;
}

// ---------------------------------------------------------------- FlacWrapper

void FlacWrapper::progressRoute(float fraction) {
    if (auto cell = progressCell) {
        *cell = fraction;
    }
    OnProgress(fraction);
}

std::string FlacWrapper::Encode(const std::string& source, const std::string& output, bool& ok,
                                std::shared_ptr<float> progress, std::function<bool()> cancel) {
    ok = false;
    progressCell = progress;
    CFileWave in(1, source, 0);
    const unsigned channels = in.wf.nChannels;
    const unsigned width = channels ? in.wf.nBlockAlign / channels : 0;
    if (!in.IsOpen() || in.wf.wFormatTag != kWaveFormatPcm || width < 1 || width > 3 || channels > 8) {
        progressCell.reset();
        return output;
    }
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    if (!encoder) {
        progressCell.reset();
        return output;
    }
    const std::int64_t total = in.GetLengthSamples();
    FLAC__stream_encoder_set_channels(encoder, channels);
    FLAC__stream_encoder_set_bits_per_sample(encoder, width * 8);
    FLAC__stream_encoder_set_sample_rate(encoder, in.wf.nSamplesPerSec);
    FLAC__stream_encoder_set_compression_level(encoder, 5);
    FLAC__stream_encoder_set_total_samples_estimate(encoder, static_cast<FLAC__uint64>(total));
    bool good = FLAC__stream_encoder_init_file(encoder, output.c_str(), nullptr, nullptr) ==
                FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    constexpr std::int64_t kBlock = 8192;
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(kBlock) * in.wf.nBlockAlign);
    std::vector<FLAC__int32> samples(static_cast<std::size_t>(kBlock) * channels);
    for (std::int64_t done = 0; good && done < total;) {
        if (cancel && cancel()) {
            good = false;
            break;
        }
        const std::int64_t frames = std::min(kBlock, total - done);
        const int got =
            in.read(reinterpret_cast<char*>(raw.data()), static_cast<unsigned>(frames * in.wf.nBlockAlign));
        if (got != frames * in.wf.nBlockAlign) {
            good = false;
            break;
        }
        const std::size_t count = static_cast<std::size_t>(frames) * channels;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* p = &raw[i * width];
            std::int32_t v;
            if (width == 1) {
                v = static_cast<std::int32_t>(p[0]) - 128;
            } else if (width == 2) {
                v = static_cast<std::int16_t>(p[0] | p[1] << 8);
            } else {
                v = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                              static_cast<std::uint32_t>(p[1]) << 16 |
                                              static_cast<std::uint32_t>(p[2]) << 24) >>
                    8;
            }
            samples[i] = v;
        }
        good =
            FLAC__stream_encoder_process_interleaved(encoder, samples.data(), static_cast<unsigned>(frames));
        done += frames;
        progressRoute(total ? static_cast<float>(done) / static_cast<float>(total) : 1.0f);
    }
    const bool finished = FLAC__stream_encoder_finish(encoder);
    FLAC__stream_encoder_delete(encoder);
    ok = good && finished;
    if (ok) {
        progressRoute(1.0f);
    } else {
        ::remove(output.c_str());
    }
    progressCell.reset();
    return output;
}

std::string FlacWrapper::Convert(const std::string& source, const std::string& output, bool& ok) {
    ok = false;
    CFileWave in(1, source, 0);
    if (!in.IsOpen()) {
        return output;
    }
    CFileWave out;
    out.set_silent(1);
    static_cast<tWAVEFORMATEX&>(out.wf) = in.wf;
    out.wf.sampleFormat = in.wf.sampleFormat;
    if (!out.open_w(output.c_str(), true)) {
        return output;
    }
    const std::int64_t total = in.GetLengthSamples();
    std::vector<char> buffer(static_cast<std::size_t>(8192) * in.wf.nBlockAlign);
    bool good = true;
    for (std::int64_t done = 0; done < total;) {
        const int got = in.read(buffer.data(), static_cast<unsigned>(buffer.size()));
        if (got <= 0 || out.write(buffer.data(), static_cast<unsigned>(got), true) != got) {
            good = false;
            break;
        }
        done += got / in.wf.nBlockAlign;
        progressRoute(static_cast<float>(done) / static_cast<float>(total));
    }
    ok = out.close(0) && good;
    return output;
}

} // namespace Quendra::AudioFiles
