#include "QuendraCore/AudioFiles/FileWave.h"

#include "QuendraCore/AudioFiles/ByteOrder.h"
#include "QuendraCore/AudioFiles/FlacCodec.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

using namespace Quendra::AudioFiles;
using namespace Quendra::AudioFiles::Bytes;
using Quendra::SampleConversion::Layout;
using Quendra::SampleConversion::LayoutOf;

Quendra::AudioFiles::MulticastEvent<void(const std::string&)> CFileWave::OnCreateFile;
Quendra::AudioFiles::MulticastEvent<void(const char*, const char*)> CFileWave::OnErrorMessage;
Quendra::AudioFiles::MulticastEvent<void(const char*, bool&)> CFileWave::OnFormatError;
Quendra::AudioFiles::MulticastEvent<void(const char*)> CFileWave::OnLogMessage;

namespace {

// Limits that keep a hostile header from asking for absurd memory or formats.
constexpr std::uint32_t kMaxChannels = 256;
constexpr std::uint32_t kMaxSampleRate = 1536000;
constexpr std::uint32_t kMaxFormatChunk = 4096;
constexpr std::uint32_t kMaxBextChunk = 1u << 20;
constexpr std::uint32_t kMaxListChunk = 16u << 20;
constexpr std::int64_t kMaxKeptTail = 64ll << 20;
// A recording's data starts at this offset when the padding chunk is asked
// for, which leaves room for metadata and keeps disk writes aligned.
constexpr std::int64_t kPaddedDataOffset = 4096;
constexpr std::int64_t kMaxRiffBytes = 0xFFFFFFFFll;

std::string LowerExtension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    std::string ext = path.substr(dot + 1);
    for (auto& ch : ext) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    return ext;
}

bool IsAiffExtension(const std::string& ext) {
    return ext == "aif" || ext == "aiff" || ext == "aifc" || ext == "afc";
}

bool IsManagedRiffChunk(const std::uint8_t* id, std::uint32_t listType) {
    return IdIs(id, "bext") || IdIs(id, "acid") || IdIs(id, "smpl") || IdIs(id, "cue ") ||
           (IdIs(id, "LIST") && listType == 0x6C746461u /* "adtl" */);
}

void PadEven(std::vector<std::uint8_t>& b) {
    if (b.size() & 1) {
        b.push_back(0);
    }
}

void PutChunk(std::vector<std::uint8_t>& out, const char* id, const std::vector<std::uint8_t>& body,
              bool bigEndian) {
    PutId(out, id);
    if (bigEndian) {
        PutBE(out, body.size(), 4);
    } else {
        PutLE(out, body.size(), 4);
    }
    out.insert(out.end(), body.begin(), body.end());
    PadEven(out);
}

bool PlausibleChunkId(const std::uint8_t* p) {
    for (int i = 0; i < 4; ++i) {
        if (p[i] < 0x20 || p[i] > 0x7E) {
            return false;
        }
    }
    return true;
}

} // namespace

// ------------------------------------------------------------------- lifetime

CFileWave::CFileWave() = default;

CFileWave::CFileWave(std::string path, unsigned flags) {
    open_r(path.c_str(), flags, -1);
}

CFileWave::CFileWave(int silent, std::string path, unsigned flags) {
    silent_ = silent != 0;
    open_r(path.c_str(), flags, -1);
}

CFileWave::~CFileWave() {
    close(0);
}

bool CFileWave::Fail(const std::string& message) {
    error_ = true;
    errorText_ = message;
    if (!silent_) {
        OnErrorMessage(message.c_str(), name_.c_str());
    }
    return false;
}

// ---------------------------------------------------------------- open, read

RawAudioFile* CFileWave::open_r(const char* path, unsigned mode, int) {
    close(0);
    error_ = false;
    errorText_.clear();
    if (!path) {
        Fail("No file name");
        return nullptr;
    }
    if (!OpenExisting(path, mode == kOpenReadWrite ? kOpenReadWrite : kOpenRead)) {
        flac_.reset();
        file_.reset();
        hFile = nullptr;
        return nullptr;
    }
    hFile = file_.get();
    return hFile;
}

bool CFileWave::OpenExisting(const std::string& path, unsigned mode) {
    name_ = path;
    const std::string ext = LowerExtension(path);
    const bool scrambled = ext == "sxw" || ext == "sxf";
    file_ = std::make_unique<RawAudioFile>();
    if (!file_->Open(path, mode == kOpenReadWrite ? RawAudioFile::Mode::ReadWrite : RawAudioFile::Mode::Read,
                     scrambled)) {
        return Fail("Error opening file");
    }
    const std::int64_t fileSize = file_->Size();
    std::uint8_t head[12] = {};
    bool ok = false;
    // The parsers record their error; it is reported once, below.
    const bool silent = silent_;
    silent_ = true;
    std::string formatError = "Unknown audio file format";
    if (file_->ReadExact(0, head, 12) && IdIs(head, "RIFF") && IdIs(head + 8, "WAVE")) {
        type_ = kTypeWav;
        ok = ParseRiff(fileSize);
    } else if (file_->ReadExact(0, head, 12) && IdIs(head, "FORM") &&
               (IdIs(head + 8, "AIFF") || IdIs(head + 8, "AIFC"))) {
        type_ = kTypeAiff;
        ok = ParseAiff(fileSize, IdIs(head + 8, "AIFC"));
    } else if (file_->ReadAt(0, head, 4) == 4 && (IdIs(head, "fLaC") || std::memcmp(head, "ID3", 3) == 0)) {
        type_ = kTypeFlac;
        ok = OpenFlac();
    } else {
        error_ = true;
        errorText_ = formatError;
    }
    silent_ = silent;
    if (!ok) {
        bool handled = false;
        OnFormatError(path.c_str(), handled);
        const std::string message = errorText_.empty() ? formatError : errorText_;
        error_ = false;
        if (!handled) {
            Fail(message);
        } else {
            error_ = true;
            errorText_ = message;
        }
        return false;
    }
    position_ = 0;
    return true;
}

bool CFileWave::ReadChunkBody(const ChunkInfo& chunk, std::vector<std::uint8_t>& body, std::uint32_t limit) {
    if (chunk.size > limit) {
        return false;
    }
    body.resize(chunk.size);
    return file_->ReadExact(chunk.offset + 8, body.data(), chunk.size);
}

bool CFileWave::FinishDataLength(std::int64_t dataStart, std::int64_t declared, std::int64_t fileSize) {
    dataOffset_ = dataStart;
    declaredSize_ = declared;
    const std::int64_t available = std::max<std::int64_t>(0, fileSize - dataStart);
    std::int64_t size = declared;
    if (declared > available) {
        size = available;
        OnLogMessage(("Audio data shorter than its header says, reading what is there: " + name_).c_str());
    }
    const std::int64_t align = wf.nBlockAlign;
    dataSize_ = align > 0 ? size / align * align : 0;
    return true;
}

bool CFileWave::ParseFormatChunk(const std::vector<std::uint8_t>& body) {
    if (body.size() < 16) {
        return Fail("Format chunk too short");
    }
    tWAVEFORMATEX f{};
    f.wFormatTag = static_cast<std::uint16_t>(LE(body, 0, 2));
    f.nChannels = static_cast<std::uint16_t>(LE(body, 2, 2));
    f.nSamplesPerSec = LE(body, 4, 4);
    f.nBlockAlign = static_cast<std::uint16_t>(LE(body, 12, 2));
    f.wBitsPerSample = static_cast<std::uint16_t>(LE(body, 14, 2));
    if (f.wFormatTag == kWaveFormatExtensible) {
        if (body.size() < 40) {
            return Fail("Extensible format chunk too short");
        }
        const auto valid = static_cast<std::uint16_t>(LE(body, 18, 2));
        f.wFormatTag = static_cast<std::uint16_t>(LE(body, 24, 2));
        if (valid != 0 && valid <= f.wBitsPerSample) {
            f.wBitsPerSample = f.wFormatTag == kWaveFormatIeeeFloat ? f.wBitsPerSample : valid;
        }
    }
    if (f.nChannels == 0) {
        return Fail("Audio file has no channels");
    }
    if (f.nChannels > kMaxChannels) {
        return Fail("Audio file has too many channels");
    }
    if (f.nSamplesPerSec == 0 || f.nSamplesPerSec > kMaxSampleRate) {
        return Fail("Audio file has an invalid sample rate");
    }
    if (f.wFormatTag == kWaveFormatPcm && f.nBlockAlign != 0 && f.nBlockAlign % f.nChannels == 0) {
        // Samples narrower than their container read as the container's width
        // (20 bits in 3 bytes read as 24), except 24 bits in 4-byte slots.
        const unsigned container = f.nBlockAlign / f.nChannels;
        if (f.wBitsPerSample < container * 8 && !(container == 4 && f.wBitsPerSample <= 24)) {
            f.wBitsPerSample = static_cast<std::uint16_t>(container * 8);
        } else if (container == 4 && f.wBitsPerSample < 24) {
            f.wBitsPerSample = 24;
        }
    }
    if (LayoutOf(f) == Layout::Unsupported) {
        return Fail("Unsupported audio sample format");
    }
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    f.cbSize = 0;
    static_cast<tWAVEFORMATEX&>(wf) = f;
    wf.sampleFormat = Quendra::SampleConversion::SampleFormatCodeOf(f);
    return true;
}

bool CFileWave::ParseRiff(std::int64_t fileSize) {
    chunks_.clear();
    bool haveFormat = false;
    bool haveData = false;
    std::int64_t offset = 12;
    std::vector<std::uint8_t> body;
    while (offset + 8 <= fileSize) {
        std::uint8_t header[12] = {};
        if (!file_->ReadExact(offset, header, 8)) {
            break;
        }
        ChunkInfo chunk{};
        std::memcpy(chunk.id, header, 4);
        chunk.offset = offset;
        chunk.size = LE32(header + 4);
        const std::int64_t bodyEnd = offset + 8 + static_cast<std::int64_t>(chunk.size);
        if (IdIs(header, "data")) {
            if (!haveFormat) {
                return Fail("Data chunk before the format chunk");
            }
            haveData = true;
            dataChunkHeader_ = offset;
            std::int64_t declared = chunk.size;
            // A recording that crashed leaves size 0 (or a size past the end)
            // with the samples after it: read up to the end of the file.
            bool extendsToEnd = bodyEnd > fileSize;
            if (chunk.size == 0 && offset + 8 < fileSize) {
                std::uint8_t next[8] = {};
                const bool nextIsChunk = file_->ReadExact(offset + 8, next, 8) && PlausibleChunkId(next) &&
                                         offset + 16 + static_cast<std::int64_t>(LE32(next + 4)) <= fileSize;
                extendsToEnd = !nextIsChunk;
                if (extendsToEnd) {
                    OnLogMessage(("Recovering audio data of an unfinished recording: " + name_).c_str());
                }
            }
            if (extendsToEnd) {
                declared = fileSize - (offset + 8);
                chunk.size = static_cast<std::uint32_t>(std::min<std::int64_t>(declared, 0xFFFFFFFFll));
            }
            chunks_.push_back(chunk);
            FinishDataLength(offset + 8, declared, fileSize);
            // Remember what the header says, so that writing access repairs it.
            declaredSize_ = LE32(header + 4);
            if (extendsToEnd) {
                break;
            }
        } else {
            chunks_.push_back(chunk);
            if (bodyEnd > fileSize) {
                // A damaged trailing chunk: what came before still reads.
                chunks_.pop_back();
                break;
            }
            if (IdIs(header, "fmt ")) {
                if (!ReadChunkBody(chunk, body, kMaxFormatChunk) || !ParseFormatChunk(body)) {
                    return error_ ? false : Fail("Invalid format chunk");
                }
                haveFormat = true;
                formatChunkBody_ = offset + 8;
                formatChunkSize_ = chunk.size;
            } else if (IdIs(header, "bext")) {
                if (ReadChunkBody(chunk, body, kMaxBextChunk)) {
                    bext_ = body;
                }
            } else if (IdIs(header, "acid")) {
                if (chunk.size >= sizeof(AcidInfo) && ReadChunkBody(chunk, body, 4096)) {
                    AcidInfo info;
                    std::memcpy(&info, body.data(), sizeof info);
                    acid_ = info;
                }
            } else if (IdIs(header, "smpl")) {
                if (ReadChunkBody(chunk, body, 1u << 16)) {
                    smpl_ = body;
                }
            } else if (IdIs(header, "cue ")) {
                if (ReadChunkBody(chunk, body, kMaxListChunk)) {
                    ParseCueChunk(body);
                }
            } else if (IdIs(header, "LIST") && chunk.size >= 4) {
                std::uint8_t type[4] = {};
                if (file_->ReadExact(offset + 8, type, 4) && IdIs(type, "adtl") &&
                    ReadChunkBody(chunk, body, kMaxListChunk)) {
                    ParseAdtl(body);
                }
            }
        }
        offset = bodyEnd + (chunk.size & 1);
    }
    if (!haveFormat) {
        return Fail("Audio file has no format chunk");
    }
    if (!haveData) {
        return Fail("Audio file has no data chunk");
    }
    // Cue points found before their labels keep their names; drop the unnamed
    // duplicates of a broken list.
    return true;
}

void CFileWave::ParseCueChunk(const std::vector<std::uint8_t>& body) {
    const std::uint32_t count = LE(body, 0, 4);
    const std::size_t fit = body.size() >= 4 ? (body.size() - 4) / 24 : 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(count, fit); ++i) {
        const std::size_t at = 4 + i * 24;
        Cue cue;
        cue.id = LE(body, at, 4);
        cue.position = LE(body, at + 20, 4);
        auto existing =
            std::find_if(cues_.begin(), cues_.end(), [&](const Cue& c) { return c.id == cue.id; });
        if (existing == cues_.end()) {
            cues_.push_back(cue);
        } else {
            existing->position = cue.position;
        }
    }
}

void CFileWave::ParseAdtl(const std::vector<std::uint8_t>& body) {
    std::size_t at = 4;
    while (at + 8 <= body.size()) {
        const std::uint32_t size = LE(body, at + 4, 4);
        const std::size_t start = at + 8;
        if (size > body.size() - start) {
            break;
        }
        const std::uint32_t id = LE(body, start, 4);
        auto cue = std::find_if(cues_.begin(), cues_.end(), [&](const Cue& c) { return c.id == id; });
        if (cue != cues_.end()) {
            if (IdIs(&body[at], "labl") && size >= 4) {
                cue->name = FixedText(body, start + 4, size - 4);
            } else if (IdIs(&body[at], "ltxt") && size >= 20) {
                cue->length = LE(body, start + 4, 4);
                cue->region = cue->length > 0;
            }
        }
        at = start + size + (size & 1);
    }
}

bool CFileWave::ParseAiff(std::int64_t fileSize, bool aifc) {
    chunks_.clear();
    aifc_ = aifc;
    bool haveComm = false;
    bool haveData = false;
    std::uint32_t frames = 0;
    std::int64_t ssndStart = 0;
    std::int64_t ssndBytes = 0;
    std::vector<std::uint8_t> body;
    std::int64_t offset = 12;
    while (offset + 8 <= fileSize) {
        std::uint8_t header[8] = {};
        if (!file_->ReadExact(offset, header, 8)) {
            break;
        }
        ChunkInfo chunk{};
        std::memcpy(chunk.id, header, 4);
        chunk.offset = offset;
        chunk.size = BE32(header + 4);
        const std::int64_t bodyEnd = offset + 8 + static_cast<std::int64_t>(chunk.size);
        chunks_.push_back(chunk);
        if (IdIs(header, "SSND")) {
            std::uint8_t ssnd[8] = {};
            if (!file_->ReadExact(offset + 8, ssnd, 8)) {
                return Fail("Sound data chunk too short");
            }
            haveData = true;
            dataChunkHeader_ = offset;
            ssndStart = offset + 16 + BE32(ssnd);
            const std::int64_t end = std::min(bodyEnd, fileSize);
            ssndBytes = std::max<std::int64_t>(0, end - ssndStart);
            if (bodyEnd > fileSize) {
                break;
            }
        } else if (bodyEnd > fileSize) {
            chunks_.pop_back();
            break;
        } else if (IdIs(header, "COMM")) {
            if (!ReadChunkBody(chunk, body, kMaxFormatChunk) || body.size() < 18) {
                return Fail("Invalid common chunk");
            }
            commChunkBody_ = offset + 8;
            const auto channels = static_cast<std::uint16_t>(BE(body, 0, 2));
            frames = BE(body, 2, 4);
            const auto bits = static_cast<std::uint16_t>(BE(body, 6, 2));
            const double rate = FromExtended(&body[8]);
            std::string compression = "NONE";
            if (aifc && body.size() >= 22) {
                compression.assign(reinterpret_cast<const char*>(&body[18]), 4);
            }
            if (channels == 0) {
                return Fail("Audio file has no channels");
            }
            if (channels > kMaxChannels) {
                return Fail("Audio file has too many channels");
            }
            if (!(rate >= 1.0 && rate <= kMaxSampleRate)) {
                return Fail("Audio file has an invalid sample rate");
            }
            if (bits == 0 || bits > 64) {
                return Fail("Unsupported audio sample format");
            }
            tWAVEFORMATEX f{};
            f.nChannels = channels;
            f.nSamplesPerSec = static_cast<std::uint32_t>(std::lround(rate));
            unsigned container = (bits + 7u) / 8u;
            f.wFormatTag = kWaveFormatPcm;
            aiffSwap_ = true;
            if (compression == "sowt" || compression == "42ni" || compression == "23ni") {
                aiffSwap_ = false;
                if (compression == "42ni") {
                    container = 3;
                } else if (compression == "23ni") {
                    container = 4;
                }
            } else if (compression == "fl32" || compression == "FL32") {
                f.wFormatTag = kWaveFormatIeeeFloat;
                container = 4;
            } else if (compression == "fl64" || compression == "FL64") {
                f.wFormatTag = kWaveFormatIeeeFloat;
                container = 8;
            } else if (compression == "in24") {
                container = 3;
            } else if (compression == "in32") {
                container = 4;
            } else if (compression != "NONE" && compression != "twos") {
                return Fail("Unsupported AIFF-C compression");
            }
            f.wBitsPerSample = static_cast<std::uint16_t>(container * 8);
            f.nBlockAlign = static_cast<std::uint16_t>(container * channels);
            if (LayoutOf(f) == Layout::Unsupported) {
                return Fail("Unsupported audio sample format");
            }
            aiffSigned8_ = container == 1;
            f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
            static_cast<tWAVEFORMATEX&>(wf) = f;
            wf.sampleFormat = Quendra::SampleConversion::SampleFormatCodeOf(f);
            haveComm = true;
        } else if (IdIs(header, "MARK")) {
            if (ReadChunkBody(chunk, body, kMaxListChunk)) {
                ParseMark(body);
            }
        }
        offset = bodyEnd + (chunk.size & 1);
    }
    if (!haveComm) {
        return Fail("Audio file has no common chunk");
    }
    if (!haveData) {
        return Fail("Audio file has no sound data chunk");
    }
    const std::int64_t declared = static_cast<std::int64_t>(frames) * wf.nBlockAlign;
    // The frame count of an unfinished recording is 0: take the sound data.
    FinishDataLength(ssndStart, frames == 0 ? ssndBytes : declared,
                     std::min(fileSize, ssndStart + ssndBytes));
    return true;
}

void CFileWave::ParseMark(const std::vector<std::uint8_t>& body) {
    const std::uint32_t count = BE(body, 0, 2);
    std::size_t at = 2;
    for (std::uint32_t i = 0; i < count && at + 7 <= body.size(); ++i) {
        Cue cue;
        cue.id = BE(body, at, 2);
        cue.position = BE(body, at + 2, 4);
        const std::size_t length = body[at + 6];
        if (at + 7 + length > body.size()) {
            break;
        }
        cue.name.assign(reinterpret_cast<const char*>(&body[at + 7]), length);
        cues_.push_back(cue);
        at += 7 + length;
        at += (1 + length) & 1; // the counted text is padded to an even size
    }
}

bool CFileWave::OpenFlac() {
    flac_ = std::make_unique<FlacDecoder>();
    std::string message;
    if (!flac_->Open(file_.get(), message)) {
        return Fail(message);
    }
    tWAVEFORMATEX f{};
    f.wFormatTag = kWaveFormatPcm;
    f.nChannels = static_cast<std::uint16_t>(flac_->Channels());
    f.nSamplesPerSec = flac_->SampleRate();
    f.wBitsPerSample = static_cast<std::uint16_t>(flac_->ContainerBytes() * 8);
    f.nBlockAlign = static_cast<std::uint16_t>(flac_->ContainerBytes() * f.nChannels);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    static_cast<tWAVEFORMATEX&>(wf) = f;
    wf.sampleFormat = Quendra::SampleConversion::SampleFormatCodeOf(f);
    dataOffset_ = 0;
    dataSize_ = flac_->TotalFrames() * f.nBlockAlign;
    declaredSize_ = dataSize_;
    // Chunks of the original WAV file kept in the FLAC stream.
    for (const auto& [id, body] : flac_->ForeignChunks()) {
        if (id == "bext") {
            bext_ = body;
        } else if (id == "acid" && body.size() >= sizeof(AcidInfo)) {
            AcidInfo info;
            std::memcpy(&info, body.data(), sizeof info);
            acid_ = info;
        } else if (id == "smpl") {
            smpl_ = body;
        } else if (id == "cue ") {
            ParseCueChunk(body);
        } else if (id == "LIST" && body.size() >= 4 && IdIs(body.data(), "adtl")) {
            ParseAdtl(body);
        }
    }
    return true;
}

int CFileWave::read(char* buffer, unsigned bytes) {
    if (!hFile) {
        return -1;
    }
    const std::int64_t want = std::min<std::int64_t>(bytes, std::max<std::int64_t>(0, dataSize_ - position_));
    if (want <= 0) {
        return 0;
    }
    if (flac_) {
        return ReadFlac(buffer, static_cast<unsigned>(want));
    }
    auto* out = reinterpret_cast<std::uint8_t*>(buffer);
    const std::size_t width = wf.nChannels ? wf.nBlockAlign / wf.nChannels : 1;
    const bool convert = type_ == kTypeAiff && ((aiffSwap_ && width > 1) || aiffSigned8_);
    if (!convert ||
        (position_ % static_cast<std::int64_t>(width) == 0 && want % static_cast<std::int64_t>(width) == 0)) {
        const std::int64_t got = file_->ReadAt(dataOffset_ + position_, out, want);
        if (got < 0) {
            Fail("Error reading audio file");
            return -1;
        }
        if (convert) {
            if (aiffSwap_) {
                Quendra::SampleConversion::SwapBytes(out, static_cast<std::size_t>(got), width);
            }
            if (aiffSigned8_) {
                for (std::int64_t i = 0; i < got; ++i) {
                    out[i] ^= 0x80;
                }
            }
        }
        position_ += got;
        return static_cast<int>(got);
    }
    // A read that starts or ends inside a sample of a converted file goes
    // through whole samples.
    const std::int64_t start = position_ - position_ % static_cast<std::int64_t>(width);
    const std::int64_t end = std::min<std::int64_t>(
        dataSize_, (position_ + want + static_cast<std::int64_t>(width) - 1) /
                       static_cast<std::int64_t>(width) * static_cast<std::int64_t>(width));
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(end - start));
    const std::int64_t got = file_->ReadAt(dataOffset_ + start, scratch.data(), end - start);
    if (got < 0) {
        Fail("Error reading audio file");
        return -1;
    }
    if (aiffSwap_) {
        Quendra::SampleConversion::SwapBytes(scratch.data(), static_cast<std::size_t>(got), width);
    }
    if (aiffSigned8_) {
        for (auto& b : scratch) {
            b ^= 0x80;
        }
    }
    const std::int64_t usable = std::min<std::int64_t>(want, got - (position_ - start));
    if (usable <= 0) {
        return 0;
    }
    std::memcpy(out, scratch.data() + (position_ - start), static_cast<std::size_t>(usable));
    position_ += usable;
    return static_cast<int>(usable);
}

int CFileWave::ReadFlac(char* buffer, unsigned bytes) {
    const std::int64_t align = wf.nBlockAlign;
    auto* out = reinterpret_cast<std::uint8_t*>(buffer);
    std::int64_t done = 0;
    while (done < bytes) {
        const std::int64_t frame = position_ / align;
        const std::int64_t within = position_ % align;
        const std::int64_t left = bytes - done;
        if (within == 0 && left >= align) {
            const std::int64_t frames = left / align;
            const std::int64_t got = flac_->Read(frame, out + done, frames);
            if (got <= 0) {
                break;
            }
            done += got * align;
            position_ += got * align;
            continue;
        }
        std::uint8_t one[kMaxChannels * 4];
        if (flac_->Read(frame, one, 1) != 1) {
            break;
        }
        const std::int64_t take = std::min(left, align - within);
        std::memcpy(out + done, one + within, static_cast<std::size_t>(take));
        done += take;
        position_ += take;
    }
    if (done == 0 && flac_->HasError()) {
        Fail("Error decoding FLAC file");
        return -1;
    }
    return static_cast<int>(done);
}

bool CFileWave::Seek(std::int64_t bytes, unsigned origin) {
    if (!hFile) {
        return false;
    }
    std::int64_t base = 0;
    if (origin == 1) {
        base = position_;
    } else if (origin == 2) {
        base = dataSize_;
    }
    return set_position(base + bytes);
}

bool CFileWave::set_position(std::int64_t byteInData) {
    if (!hFile || byteInData < 0) {
        return false;
    }
    position_ = byteInData;
    return true;
}

std::int64_t CFileWave::set_position_sample(std::int64_t frame, int channel) {
    if (!hFile || frame < 0 || wf.nBlockAlign == 0) {
        return -1;
    }
    const int channels = std::max<int>(1, wf.nChannels);
    const int ch = std::clamp(channel, 0, channels - 1);
    position_ = frame * wf.nBlockAlign + ch * (wf.nBlockAlign / channels);
    return frame;
}

std::int64_t CFileWave::GetPosition() const {
    return hFile ? dataOffset_ + position_ : 0;
}

std::int64_t CFileWave::GetLengthSamples() const {
    return hFile && wf.nBlockAlign ? dataSize_ / wf.nBlockAlign : 0;
}

std::int64_t CFileWave::GetLengthSamples(const std::string& path) {
    CFileWave file(1, path, 0);
    return file.GetLengthSamples();
}

// ---------------------------------------------------------------- writing

// The canonical 18-byte format for mono and stereo; WAVE_FORMAT_EXTENSIBLE
// with the usual speaker mask for more channels, which other programs need
// to place the channels.
std::vector<std::uint8_t> CFileWave::BuildFormatBody() const {
    std::vector<std::uint8_t> body;
    const bool extensible = wf.nChannels > 2;
    PutLE(body, extensible ? kWaveFormatExtensible : wf.wFormatTag, 2);
    PutLE(body, wf.nChannels, 2);
    PutLE(body, wf.nSamplesPerSec, 4);
    PutLE(body, static_cast<std::uint64_t>(wf.nBlockAlign) * wf.nSamplesPerSec, 4);
    PutLE(body, wf.nBlockAlign, 2);
    const unsigned container = wf.nChannels ? wf.nBlockAlign / wf.nChannels * 8 : wf.wBitsPerSample;
    PutLE(body, extensible ? container : wf.wBitsPerSample, 2);
    if (!extensible) {
        PutLE(body, 0, 2);
        return body;
    }
    static const std::uint32_t kMasks[] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x70F, 0x63F};
    PutLE(body, 22, 2);
    PutLE(body, wf.wBitsPerSample, 2);
    PutLE(body, wf.nChannels < 9 ? kMasks[wf.nChannels] : 0, 4);
    // The subformat GUID: the format tag, then the fixed tail.
    static const std::uint8_t kTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    PutLE(body, wf.wFormatTag, 2);
    PutBytes(body, kTail, sizeof kTail);
    return body;
}

bool CFileWave::open_w(const char* path, bool) {
    close(0);
    error_ = false;
    errorText_.clear();
    name_ = path ? path : "";
    if (wf.nChannels == 0 || wf.nChannels > kMaxChannels || wf.nSamplesPerSec == 0 || wf.nBlockAlign == 0 ||
        wf.nBlockAlign % wf.nChannels != 0) {
        return Fail("Invalid audio format for writing");
    }
    // 20-bit samples travel in 3-byte containers and are stored as such.
    tWAVEFORMATEX check = wf;
    if (check.wBitsPerSample == 20) {
        check.wBitsPerSample = 24;
    }
    if (LayoutOf(check) == Layout::Unsupported) {
        return Fail("Unsupported audio sample format");
    }
    const std::string ext = LowerExtension(name_);
    type_ = IsAiffExtension(ext) ? kTypeAiff : kTypeWav;
    aifc_ = type_ == kTypeAiff &&
            (ext == "aifc" || ext == "afc" || wf.wFormatTag == kWaveFormatIeeeFloat || aiffLittleEndian);
    aiffSwap_ = type_ == kTypeAiff && (!aiffLittleEndian || wf.wFormatTag == kWaveFormatIeeeFloat);
    aiffSigned8_ = type_ == kTypeAiff && wf.nBlockAlign == wf.nChannels;
    file_ = std::make_unique<RawAudioFile>();
    if (!file_->Open(name_, RawAudioFile::Mode::Create, writeScrambled || ext == "sxw")) {
        file_.reset();
        return Fail("Error creating file");
    }
    hFile = file_.get();
    writing_ = true;
    headerDirty_ = true;
    dataSize_ = 0;
    position_ = 0;
    if (!WriteHeader()) {
        close(0);
        return Fail("Error writing file header");
    }
    OnCreateFile(name_);
    return true;
}

bool CFileWave::WriteHeader() {
    std::vector<std::uint8_t> h;
    chunks_.clear();
    if (type_ == kTypeWav) {
        PutId(h, "RIFF");
        PutLE(h, 0, 4);
        PutId(h, "WAVE");
        formatChunkBody_ = static_cast<std::int64_t>(h.size()) + 8;
        auto fmt = BuildFormatBody();
        formatChunkSize_ = static_cast<std::uint32_t>(fmt.size());
        PutChunk(h, "fmt ", fmt, false);
        if (addPadding_) {
            const std::int64_t junk = kPaddedDataOffset - static_cast<std::int64_t>(h.size()) - 16;
            PutChunk(h, "JUNK", std::vector<std::uint8_t>(static_cast<std::size_t>(junk)), false);
        }
        dataChunkHeader_ = static_cast<std::int64_t>(h.size());
        PutId(h, "data");
        PutLE(h, 0, 4);
    } else {
        PutId(h, "FORM");
        PutBE(h, 0, 4);
        PutId(h, aifc_ ? "AIFC" : "AIFF");
        if (aifc_) {
            std::vector<std::uint8_t> fver;
            PutBE(fver, 0xA2805140u, 4);
            PutChunk(h, "FVER", fver, true);
        }
        std::vector<std::uint8_t> comm;
        PutBE(comm, wf.nChannels, 2);
        PutBE(comm, 0, 4);
        const unsigned bits = wf.wFormatTag == kWaveFormatIeeeFloat
                                  ? wf.wBitsPerSample
                                  : static_cast<unsigned>(wf.wBitsPerSample);
        PutBE(comm, bits, 2);
        PutExtended(comm, wf.nSamplesPerSec);
        if (aifc_) {
            const char* type = "NONE";
            const char* label = "not compressed";
            if (wf.wFormatTag == kWaveFormatIeeeFloat) {
                type = wf.wBitsPerSample == 64 ? "fl64" : "fl32";
                label = wf.wBitsPerSample == 64 ? "64-bit floating point" : "32-bit floating point";
            } else if (aiffLittleEndian) {
                type = "sowt";
                label = "";
            }
            PutId(comm, type);
            const auto length = std::strlen(label);
            comm.push_back(static_cast<std::uint8_t>(length));
            PutBytes(comm, label, length);
            if ((length + 1) & 1) {
                comm.push_back(0);
            }
        }
        commChunkBody_ = static_cast<std::int64_t>(h.size()) + 8;
        PutChunk(h, "COMM", comm, true);
        if (addPadding_) {
            const std::int64_t junk = kPaddedDataOffset - static_cast<std::int64_t>(h.size()) - 16 - 8;
            if (junk >= 0) {
                PutChunk(h, "FLLR", std::vector<std::uint8_t>(static_cast<std::size_t>(junk)), true);
            }
        }
        dataChunkHeader_ = static_cast<std::int64_t>(h.size());
        PutId(h, "SSND");
        PutBE(h, 8, 4);
        PutBE(h, 0, 4);
        PutBE(h, 0, 4);
    }
    dataOffset_ = static_cast<std::int64_t>(h.size());
    return file_->WriteExact(0, h.data(), static_cast<std::int64_t>(h.size()));
}

int CFileWave::write(char* data, unsigned bytes, bool countFrames) {
    if (!hFile) {
        return -1;
    }
    if (wf.nBlockAlign == 0) {
        return 0;
    }
    if (flac_) {
        Fail("FLAC files are written through the FLAC encoder");
        return -1;
    }
    if (!file_->EnsureWritable()) {
        Fail("Error writing audio file");
        return -1;
    }
    std::int64_t count = bytes;
    // The 32-bit size fields end the file: what does not fit is refused.
    const std::int64_t limit = kMaxRiffBytes - dataOffset_ - 1024;
    if (position_ + count > limit) {
        count = std::max<std::int64_t>(0, limit - position_);
        Fail("Audio file reached its size limit");
    }
    const std::size_t width = wf.nChannels ? wf.nBlockAlign / wf.nChannels : 1;
    const bool convert = type_ == kTypeAiff && ((aiffSwap_ && width > 1) || aiffSigned8_);
    std::int64_t written = 0;
    if (!convert) {
        written = file_->WriteAt(dataOffset_ + position_, data, count);
    } else {
        if (position_ % static_cast<std::int64_t>(width) || count % static_cast<std::int64_t>(width)) {
            Fail("Audio data must be written in whole samples");
            return -1;
        }
        std::uint8_t scratch[65536];
        const std::int64_t step = static_cast<std::int64_t>(sizeof scratch / width * width);
        while (written < count) {
            const std::int64_t n = std::min(step, count - written);
            std::memcpy(scratch, data + written, static_cast<std::size_t>(n));
            if (aiffSwap_) {
                Quendra::SampleConversion::SwapBytes(scratch, static_cast<std::size_t>(n), width);
            }
            if (aiffSigned8_) {
                for (std::int64_t i = 0; i < n; ++i) {
                    scratch[i] ^= 0x80;
                }
            }
            const std::int64_t got = file_->WriteAt(dataOffset_ + position_ + written, scratch, n);
            if (got != n) {
                written = got > 0 ? written + got : (written > 0 ? written : -1);
                break;
            }
            written += n;
        }
    }
    if (written < 0) {
        Fail("Error writing audio file");
        return -1;
    }
    position_ += written;
    if (countFrames || writing_) {
        dataSize_ = std::max(dataSize_, position_ / wf.nBlockAlign * wf.nBlockAlign);
        headerDirty_ = true;
    }
    if (written < static_cast<std::int64_t>(bytes) && !error_) {
        Fail("Error writing audio file");
    }
    return static_cast<int>(written);
}

std::vector<std::uint8_t> CFileWave::BuildMetadataChunks() const {
    std::vector<std::uint8_t> out;
    if (type_ == kTypeAiff) {
        if (!cues_.empty()) {
            std::vector<std::uint8_t> mark;
            PutBE(mark, std::min<std::size_t>(cues_.size(), 0xFFFF), 2);
            std::uint16_t id = 1;
            for (const auto& cue : cues_) {
                if (cue.region) {
                    continue;
                }
                PutBE(mark, id++, 2);
                PutBE(mark, static_cast<std::uint32_t>(cue.position), 4);
                const std::string name = cue.name.substr(0, 255);
                mark.push_back(static_cast<std::uint8_t>(name.size()));
                PutBytes(mark, name.data(), name.size());
                if ((name.size() + 1) & 1) {
                    mark.push_back(0);
                }
            }
            mark[0] = static_cast<std::uint8_t>((id - 1) >> 8);
            mark[1] = static_cast<std::uint8_t>(id - 1);
            PutChunk(out, "MARK", mark, true);
        }
        return out;
    }
    if (!bext_.empty()) {
        PutChunk(out, "bext", bext_, false);
    }
    if (acid_) {
        std::vector<std::uint8_t> acid(sizeof(Quendra::AudioFiles::AcidInfo));
        std::memcpy(acid.data(), &*acid_, acid.size());
        PutChunk(out, "acid", acid, false);
    }
    if (!smpl_.empty()) {
        PutChunk(out, "smpl", smpl_, false);
    }
    if (!cues_.empty()) {
        std::vector<std::uint8_t> cue;
        PutLE(cue, cues_.size(), 4);
        std::uint32_t id = 1;
        for (const auto& c : cues_) {
            PutLE(cue, id++, 4);
            PutLE(cue, static_cast<std::uint32_t>(c.position), 4);
            PutId(cue, "data");
            PutLE(cue, 0, 4);
            PutLE(cue, 0, 4);
            PutLE(cue, static_cast<std::uint32_t>(c.position), 4);
        }
        PutChunk(out, "cue ", cue, false);
        std::vector<std::uint8_t> list;
        PutId(list, "adtl");
        id = 1;
        for (const auto& c : cues_) {
            std::vector<std::uint8_t> labl;
            PutLE(labl, id, 4);
            PutBytes(labl, c.name.data(), c.name.size());
            labl.push_back(0);
            PutChunk(list, "labl", labl, false);
            if (c.region) {
                std::vector<std::uint8_t> ltxt;
                PutLE(ltxt, id, 4);
                PutLE(ltxt, static_cast<std::uint32_t>(c.length), 4);
                PutId(ltxt, "rgn ");
                PutLE(ltxt, 0, 8);
                PutLE(ltxt, 0, 4);
                PutChunk(list, "ltxt", ltxt, false);
            }
            ++id;
        }
        PutChunk(out, "LIST", list, false);
    }
    return out;
}

bool CFileWave::WriteSizes() {
    const std::int64_t end = file_->Size();
    if (end < 0) {
        return false;
    }
    std::uint8_t field[4];
    auto put = [&](std::int64_t offset, std::uint32_t value, bool bigEndian) {
        for (int i = 0; i < 4; ++i) {
            field[i] = static_cast<std::uint8_t>(bigEndian ? value >> (24 - 8 * i) : value >> (8 * i));
        }
        return file_->WriteExact(offset, field, 4);
    };
    const auto clamp32 = [](std::int64_t v) {
        return static_cast<std::uint32_t>(std::min(v, kMaxRiffBytes));
    };
    if (type_ == kTypeWav) {
        return put(4, clamp32(end - 8), false) && put(dataChunkHeader_ + 4, clamp32(dataSize_), false);
    }
    const std::int64_t frames = wf.nBlockAlign ? dataSize_ / wf.nBlockAlign : 0;
    return put(4, clamp32(end - 8), true) && put(commChunkBody_ + 2, clamp32(frames), true) &&
           put(dataChunkHeader_ + 4, clamp32(dataSize_ + 8 + (dataOffset_ - dataChunkHeader_ - 16)), true);
}

// Rewrites everything after the sample data: chunks the reader does not
// manage are kept (in their order), managed ones are rebuilt from memory and
// their old copies before the data are turned into padding. The samples are
// never moved.
bool CFileWave::CommitMetadata() {
    if (!file_ || flac_ || !file_->EnsureWritable()) {
        return false;
    }
    const bool bigEndian = type_ == kTypeAiff;
    const std::int64_t dataEnd = dataOffset_ + dataSize_;
    std::vector<std::uint8_t> kept;
    std::vector<ChunkInfo> remaining;
    for (const auto& chunk : chunks_) {
        if (chunk.offset == dataChunkHeader_) {
            remaining.push_back(chunk);
            continue;
        }
        std::uint8_t listType[4] = {};
        if (IdIs(chunk.id, "LIST") && chunk.size >= 4) {
            file_->ReadExact(chunk.offset + 8, listType, 4);
        }
        const bool managed =
            bigEndian ? IdIs(chunk.id, "MARK")
                      : IsManagedRiffChunk(reinterpret_cast<const std::uint8_t*>(chunk.id), LE32(listType));
        if (chunk.offset < dataChunkHeader_) {
            if (managed && !file_->WriteExact(chunk.offset, bigEndian ? "FLLR" : "JUNK", 4)) {
                return Fail("Error writing audio file");
            }
            remaining.push_back(chunk);
            if (managed) {
                std::memcpy(remaining.back().id, bigEndian ? "FLLR" : "JUNK", 4);
            }
            continue;
        }
        if (managed || IdIs(chunk.id, "JUNK") || IdIs(chunk.id, "FLLR")) {
            continue;
        }
        if (static_cast<std::int64_t>(kept.size()) + chunk.size > kMaxKeptTail) {
            return Fail("Audio file has too much data after its samples to rewrite its metadata");
        }
        const std::size_t at = kept.size();
        kept.resize(at + 8 + chunk.size + (chunk.size & 1));
        if (!file_->ReadExact(chunk.offset, &kept[at], 8 + chunk.size)) {
            return Fail("Error reading audio file");
        }
    }
    std::vector<std::uint8_t> tail;
    if (dataSize_ & 1) {
        tail.push_back(0);
    }
    const std::int64_t tailStart = dataEnd + static_cast<std::int64_t>(tail.size());
    tail.insert(tail.end(), kept.begin(), kept.end());
    const auto managed = BuildMetadataChunks();
    tail.insert(tail.end(), managed.begin(), managed.end());
    if (!file_->Truncate(dataEnd) ||
        !file_->WriteExact(dataEnd, tail.data(), static_cast<std::int64_t>(tail.size()))) {
        return Fail("Error writing audio file");
    }
    // Re-index the chunks after the data.
    chunks_ = remaining;
    std::size_t at = tailStart - dataEnd;
    while (at + 8 <= tail.size()) {
        ChunkInfo chunk{};
        std::memcpy(chunk.id, &tail[at], 4);
        chunk.offset = dataEnd + static_cast<std::int64_t>(at);
        chunk.size = bigEndian ? BE32(&tail[at + 4]) : LE32(&tail[at + 4]);
        chunks_.push_back(chunk);
        at += 8 + chunk.size + (chunk.size & 1);
    }
    declaredSize_ = dataSize_;
    return WriteSizes() || Fail("Error writing audio file");
}

bool CFileWave::close(int mode) {
    if (!file_) {
        return true;
    }
    bool ok = true;
    if (!flac_ && file_->IsWritable()) {
        if (mode == 1 || mode == 2) {
            dataSize_ = position_ / std::max<int>(1, wf.nBlockAlign) * wf.nBlockAlign;
            headerDirty_ = true;
        }
        if (writing_ || headerDirty_ || declaredSize_ != dataSize_) {
            ok = CommitMetadata();
        }
        ok = file_->Flush() && ok;
    }
    ok = file_->Close() && ok;
    file_.reset();
    flac_.reset();
    hFile = nullptr;
    writing_ = false;
    headerDirty_ = false;
    chunks_.clear();
    cues_.clear();
    bext_.clear();
    smpl_.clear();
    acid_.reset();
    dataSize_ = declaredSize_ = position_ = 0;
    if (!ok && !error_) {
        Fail("Error closing audio file");
    }
    return ok;
}

// ---------------------------------------------------------------- metadata

bool CFileWave::SupportAcidInfo(bool& has) {
    has = acid_.has_value();
    return hFile && type_ != kTypeAiff;
}

float CFileWave::GetTempo() {
    return acid_ && acid_->tempo > 0.0f ? acid_->tempo : -1.0f;
}

int CFileWave::GetRootNote(bool useSamplerChunk) {
    if (acid_ && (acid_->flags & AcidInfo::kRootNoteSet)) {
        return acid_->rootNote;
    }
    if (useSamplerChunk && smpl_.size() >= 36) {
        return static_cast<int>(LE(smpl_, 12, 4) & 0x7F);
    }
    return -1;
}

bool CFileWave::SetAcidInfo(const std::optional<AcidInfo>& info) {
    if (!hFile || type_ == kTypeAiff || flac_) {
        return false;
    }
    acid_ = info;
    return writing_ ? true : CommitMetadata();
}

bool CFileWave::SetTempo(float bpm) {
    AcidInfo info = acid_.value_or(AcidInfo{});
    info.tempo = bpm > 0.0f ? bpm : 0.0f;
    if (info.tempo == 0.0f && !(info.flags & AcidInfo::kRootNoteSet)) {
        return SetAcidInfo(std::nullopt);
    }
    return SetAcidInfo(info);
}

bool CFileWave::SetRootNote(int note) {
    AcidInfo info = acid_.value_or(AcidInfo{});
    if (note >= 0 && note <= 127) {
        info.flags |= AcidInfo::kRootNoteSet;
        info.rootNote = static_cast<std::uint16_t>(note);
    } else {
        info.flags &= ~AcidInfo::kRootNoteSet;
    }
    return SetAcidInfo(info);
}

bool CFileWave::SetSamplerChunk(std::vector<std::uint8_t> chunk) {
    if (!hFile || type_ == kTypeAiff || flac_) {
        return false;
    }
    smpl_ = std::move(chunk);
    return writing_ ? true : CommitMetadata();
}

bool CFileWave::SetBwfChunk(std::vector<std::uint8_t> chunk) {
    if (!hFile || type_ == kTypeAiff || flac_) {
        return false;
    }
    bext_ = std::move(chunk);
    return writing_ ? true : CommitMetadata();
}

bool CFileWave::regions_get(std::vector<Quendra::Wavefiles::wave_region>& out, bool includeRegions,
                            bool leaveTransientsOut) {
    if (!hFile) {
        return false;
    }
    for (const auto& cue : cues_) {
        if (cue.region && !includeRegions) {
            continue;
        }
        if (!cue.region && leaveTransientsOut && cue.name == kTransientMarkerName) {
            continue;
        }
        Quendra::Wavefiles::wave_region region;
        std::strncpy(region.file, name_.c_str(), sizeof region.file - 1);
        std::strncpy(region.name, cue.name.c_str(), sizeof region.name - 1);
        region.start = cue.position;
        region.end = cue.position + cue.length;
        out.push_back(region);
    }
    return true;
}

bool CFileWave::regions_save(const std::vector<Quendra::Wavefiles::wave_region>& regions) {
    if (!hFile || flac_) {
        return false;
    }
    cues_.clear();
    for (const auto& region : regions) {
        Cue cue;
        cue.position = std::clamp<std::int64_t>(region.start, 0, 0xFFFFFFFFll);
        cue.length = std::clamp<std::int64_t>(region.end - region.start, 0, 0xFFFFFFFFll);
        cue.region = cue.length > 0 && type_ == kTypeWav;
        cue.name.assign(region.name, strnlen(region.name, sizeof region.name));
        cues_.push_back(cue);
    }
    return writing_ ? true : CommitMetadata();
}

bool CFileWave::AddMarkers(const std::vector<WavefileMarker>& markers) {
    if (!hFile || flac_) {
        return false;
    }
    for (const auto& marker : markers) {
        Cue cue;
        cue.position = std::clamp<std::int64_t>(marker.position, 0, 0xFFFFFFFFll);
        cue.name = marker.name;
        cues_.push_back(cue);
    }
    return writing_ ? true : CommitMetadata();
}

std::vector<WavefileMarker> CFileWave::GetMarkers(bool includeTransients) {
    std::vector<WavefileMarker> markers;
    for (const auto& cue : cues_) {
        if (!cue.region && (includeTransients || cue.name != kTransientMarkerName)) {
            markers.push_back({cue.name, cue.position});
        }
    }
    return markers;
}

bool CFileWave::OverwriteFormatChunk(const tWAVEFORMATEX& format) {
    if (!hFile || type_ != kTypeWav || formatChunkBody_ < 0 || !file_->EnsureWritable()) {
        return false;
    }
    if (format.nBlockAlign != wf.nBlockAlign || format.nChannels == 0) {
        return Fail("The new format does not fit the audio data");
    }
    const std::int32_t code = wf.sampleFormat;
    static_cast<tWAVEFORMATEX&>(wf) = format;
    wf.sampleFormat = code;
    auto body = BuildFormatBody();
    body.resize(std::min<std::size_t>(body.size(), formatChunkSize_));
    if (formatChunkSize_ >= 18) {
        body.resize(formatChunkSize_, 0);
    }
    return file_->WriteExact(formatChunkBody_, body.data(), static_cast<std::int64_t>(body.size())) ||
           Fail("Error writing audio file");
}

std::int64_t CFileWave::TruncateBeginning(const std::string& path, std::int64_t frames) {
    OnLogMessage(("Truncating wave file: " + path).c_str());
    CFileWave file(1, path, kOpenReadWrite);
    if (!file.IsOpen() || file.flac_ || frames < 0) {
        return -1;
    }
    const std::int64_t total = file.GetLengthSamples();
    frames = std::min(frames, total);
    const std::int64_t align = file.wf.nBlockAlign;
    const std::int64_t shift = frames * align;
    const std::int64_t remaining = file.dataSize_ - shift;
    std::vector<std::uint8_t> block(
        static_cast<std::size_t>(std::max<std::int64_t>(align, 1 << 20) / align * align));
    for (std::int64_t done = 0; done < remaining;) {
        const std::int64_t n =
            std::min<std::int64_t>(static_cast<std::int64_t>(block.size()), remaining - done);
        if (!file.file_->ReadExact(file.dataOffset_ + shift + done, block.data(), n) ||
            !file.file_->WriteExact(file.dataOffset_ + done, block.data(), n)) {
            return -1;
        }
        done += n;
    }
    for (auto& cue : file.cues_) {
        cue.position = std::max<std::int64_t>(0, cue.position - frames);
    }
    file.dataSize_ = remaining;
    file.position_ = remaining;
    return file.CommitMetadata() && file.close(0) ? frames : -1;
}

CFileWeirdWaveWrite::CFileWeirdWaveWrite(const std::string& path, const tWAVEFORMATEX& format) {
    static_cast<tWAVEFORMATEX&>(file_.wf) = format;
    file_.wf.sampleFormat = Quendra::SampleConversion::SampleFormatCodeOf(format);
    file_.writeScrambled = true;
    file_.set_silent(1);
    file_.open_w(path.c_str(), true);
}
