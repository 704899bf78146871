#pragma once

// CFileWave: the engine's reader and writer of audio files.
//
// Containers: RIFF WAVE (PCM, IEEE float, WAVE_FORMAT_EXTENSIBLE, Broadcast
// WAV), AIFF and AIFF-C (big-endian "NONE"/"in24"/"in32", little-endian
// "sowt", float "fl32"/"fl64"), FLAC (read; written through FlacWrapper), and
// the scrambled ".sxw" (a scrambled WAV) and ".sxf" (a scrambled FLAC).
//
// Whatever the container, `read` and `write` move sample bytes in the layout
// of `wf` (see WaveFormat.h): little-endian, interleaved. Positions are
// 64-bit; WAV and AIFF data may reach their 32-bit size fields' limit.
//
// Metadata kept with WAV files: `bext` (Broadcast WAV), `acid` (loop tempo
// and root note), `smpl` (unity note), `cue `+`LIST/adtl` (markers and
// regions). Chunks the reader does not know are skipped on reading and kept
// untouched when metadata is rewritten. AIFF keeps markers in `MARK`.
//
// Damaged files: a data chunk whose size is 0 or reaches past the end of the
// file (a recording that crashed, a truncated copy) is read up to the last
// whole frame in the file; anything else malformed fails to open with an
// error message naming the fault.
//
// Nothing here is for the audio thread: every method may allocate or do I/O.

#include "QuendraCore/AudioFiles/AudioFileEvents.h"
#include "QuendraCore/AudioFiles/RawAudioFile.h"
#include "QuendraCore/AudioFiles/WaveFormat.h"
#include "QuendraCore/TimeBase/TimeValues.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A marker inside an audio file.
struct WavefileMarker {
    std::string name;
    TimeUnit position = 0; // sample frame
};

namespace Quendra::Wavefiles {
// A region or a marker (start == end) of an audio file.
struct wave_region {
    char file[1040] = {};
    char name[256] = {};
    TimeUnit start = 0;
    TimeUnit end = 0;
};
} // namespace Quendra::Wavefiles

namespace Quendra::AudioFiles {
class FlacDecoder;

// The name markers carry when they mark a detected transient.
inline constexpr const char* kTransientMarkerName = "Transient";

// The `acid` chunk, 24 bytes.
struct AcidInfo {
    static constexpr std::uint32_t kOneShot = 0x01;
    static constexpr std::uint32_t kRootNoteSet = 0x02;
    static constexpr std::uint32_t kStretch = 0x04;
    std::uint32_t flags = kStretch;
    std::uint16_t rootNote = 60;
    std::uint16_t reserved1 = 0x8000;
    float reserved2 = 0.0f;
    std::uint32_t beats = 0;
    std::uint16_t meterDenominator = 4;
    std::uint16_t meterNumerator = 4;
    float tempo = 0.0f;
};
static_assert(sizeof(AcidInfo) == 24);
} // namespace Quendra::AudioFiles

class CFileWave {
public:
    enum Type { kTypeWav = 0, kTypeAiff = 1, kTypeFlac = 2 };
    // Open modes of open_r and the constructors' flags.
    static constexpr unsigned kOpenRead = 0;
    static constexpr unsigned kOpenReadWrite = 2;

    CFileWave();
    // Opens `path` for reading (flags 2: reading and writing; values of 4096
    // and above are a buffer-size hint and open for reading).
    CFileWave(std::string path, unsigned flags);
    // The same, with the silent flag first (1: no error messages).
    CFileWave(int silent, std::string path, unsigned flags);
    CFileWave(const CFileWave&) = delete;
    CFileWave& operator=(const CFileWave&) = delete;
    virtual ~CFileWave();

    // Writes sample bytes at the current position; with countFrames the frames
    // that extend the data are counted into its length. Returns the bytes
    // written, 0 when the block align is 0, -1 when no file is open.
    virtual int write(char* data, unsigned bytes, bool countFrames);

    // Opens for reading (mode 0) or reading and writing (mode 2). Returns the
    // file handle, null on failure (reported unless silent).
    Quendra::AudioFiles::RawAudioFile* open_r(const char* path, unsigned mode = 0, int reserved = -1);
    // Creates the file in the format set in `wf` beforehand: AIFF for ".aif",
    // ".aiff", ".aifc" and ".afc" names, a scrambled WAV for ".sxw", WAV
    // otherwise. Fires OnCreateFile. False (and reported) on failure.
    bool open_w(const char* path, bool reset = true);
    // 0 keeps the header's sizes as they are, 1 rewrites them so the data ends
    // where it was written to, 2 also truncates the file there. A file opened
    // with open_w always gets a complete header. False on error.
    bool close(int mode = 0);
    void set_silent(int silent) { silent_ = silent != 0; }
    bool IsSilent() const { return silent_; }

    // Reads up to `bytes` sample bytes at the current position; -1 when no
    // file is open.
    int read(char* buffer, unsigned bytes);
    // Moves the position by bytes within the sample data: origin 0 from the
    // start, 1 from the current position, 2 from the end.
    bool Seek(std::int64_t bytes, unsigned origin);
    // Sets the position to a byte offset of the sample data.
    bool set_position(std::int64_t byteInData);
    // Positions at `frame`, and within it at `channel`; returns the frame, or
    // -1 when no file is open or the frame is negative.
    TimeUnit set_position_sample(TimeUnit frame, int channel = 0);
    // The current byte position in the file (right after opening: the start
    // of the sample data).
    std::int64_t GetPosition() const;
    // Data length in frames (0 without a file or with block align 0).
    TimeUnit GetLengthSamples() const;
    static TimeUnit GetLengthSamples(const std::string& path);
    // Data length in bytes.
    std::int64_t GetDataSize() const { return dataSize_; }
    std::string GetName() const { return name_; }
    int GetType() const { return type_; }
    bool IsOpen() const { return hFile != nullptr; }
    bool HasError() const { return error_; }
    const std::string& GetErrorText() const { return errorText_; }

    // Loop information (WAV only).
    bool SupportAcidInfo(bool& has);
    float GetTempo();
    bool SetTempo(float bpm);
    int GetRootNote(bool useSamplerChunk = false);
    bool SetRootNote(int note);
    const std::optional<Quendra::AudioFiles::AcidInfo>& GetAcidInfo() const { return acid_; }
    bool SetAcidInfo(const std::optional<Quendra::AudioFiles::AcidInfo>& info);
    // The raw `smpl` chunk (empty when absent) and its replacement.
    const std::vector<std::uint8_t>& GetSamplerChunk() const { return smpl_; }
    bool SetSamplerChunk(std::vector<std::uint8_t> chunk);

    // Appends the file's markers (and regions with `includeRegions`); with
    // leaveTransientsOut markers named kTransientMarkerName are skipped.
    bool regions_get(std::vector<Quendra::Wavefiles::wave_region>& out, bool includeRegions = true,
                     bool leaveTransientsOut = false);
    // Replaces the file's regions and markers.
    bool regions_save(const std::vector<Quendra::Wavefiles::wave_region>& regions);
    bool AddMarkers(const std::vector<WavefileMarker>& markers);
    std::vector<WavefileMarker> GetMarkers(bool includeTransients = true);

    // The Broadcast WAV chunk body and its size (null and 0 when absent).
    const std::uint8_t* get_bwf_chunk() const { return bext_.empty() ? nullptr : bext_.data(); }
    std::uint32_t get_bwf_chunk_size() const { return static_cast<std::uint32_t>(bext_.size()); }
    bool SetBwfChunk(std::vector<std::uint8_t> chunk);

    // Rewrites the format chunk in place (same container width only).
    bool OverwriteFormatChunk(const tWAVEFORMATEX& format);
    // Makes the writer reserve room before the data for metadata added later.
    void SetAddRecPaddingChunk() { addPadding_ = true; }

    // Removes `frames` frames from the start of a WAV or AIFF file in place;
    // markers move with the audio. Returns the frames removed, or -1.
    static TimeUnit TruncateBeginning(const std::string& path, TimeUnit frames);

    // The format; set it before open_w. 20-bit files read as 24.
    BrixWAVEFORMATEX wf{};
    // Set before open_w of an AIFF file: store samples little-endian ("sowt").
    bool aiffLittleEndian = false;
    // Set before open_w: write a scrambled file whatever the name.
    bool writeScrambled = false;
    // The open file, null when none.
    Quendra::AudioFiles::RawAudioFile* hFile = nullptr;

    // Fired with the path of every audio file created by open_w.
    static Quendra::AudioFiles::MulticastEvent<void(const std::string&)> OnCreateFile;
    // (message, detail): an error to show the user.
    static Quendra::AudioFiles::MulticastEvent<void(const char*, const char*)> OnErrorMessage;
    // (path, handled): an existing file's format cannot be read; a handler that
    // sets handled takes over and no error is reported.
    static Quendra::AudioFiles::MulticastEvent<void(const char*, bool&)> OnFormatError;
    static Quendra::AudioFiles::MulticastEvent<void(const char*)> OnLogMessage;

private:
    struct ChunkInfo {
        char id[4];
        std::int64_t offset; // of the chunk header
        std::uint32_t size;  // of the body
    };
    struct Cue {
        std::uint32_t id = 0;
        std::int64_t position = 0;
        std::int64_t length = 0; // frames; 0 for a marker
        bool region = false;
        std::string name;
    };

    bool OpenExisting(const std::string& path, unsigned mode);
    bool ParseRiff(std::int64_t fileSize);
    bool ParseAiff(std::int64_t fileSize, bool aifc);
    bool ParseFormatChunk(const std::vector<std::uint8_t>& body);
    void ParseCueChunk(const std::vector<std::uint8_t>& body);
    void ParseAdtl(const std::vector<std::uint8_t>& body);
    void ParseMark(const std::vector<std::uint8_t>& body);
    bool OpenFlac();
    bool Fail(const std::string& message);
    bool ReadChunkBody(const ChunkInfo& chunk, std::vector<std::uint8_t>& body, std::uint32_t limit);
    bool FinishDataLength(std::int64_t dataHeaderEnd, std::int64_t declared, std::int64_t fileSize);

    bool WriteHeader();
    bool WriteSizes();
    std::vector<std::uint8_t> BuildFormatBody() const;
    std::vector<std::uint8_t> BuildMetadataChunks() const;
    bool CommitMetadata();
    int ReadFlac(char* buffer, unsigned bytes);

    std::unique_ptr<Quendra::AudioFiles::RawAudioFile> file_;
    std::unique_ptr<Quendra::AudioFiles::FlacDecoder> flac_;
    std::string name_;
    int type_ = kTypeWav;
    bool silent_ = false;
    bool error_ = false;
    std::string errorText_;
    bool writing_ = false; // created with open_w
    bool headerDirty_ = false;
    bool addPadding_ = false;
    bool aiffSwap_ = false;    // stored big-endian
    bool aiffSigned8_ = false; // 8-bit samples stored signed
    bool aifc_ = false;
    std::int64_t dataOffset_ = 0;       // file offset of the first sample byte
    std::int64_t dataSize_ = 0;         // bytes of sample data
    std::int64_t declaredSize_ = 0;     // what the header says
    std::int64_t position_ = 0;         // byte offset within the data
    std::int64_t dataChunkHeader_ = -1; // offset of the data/SSND chunk header
    std::int64_t formatChunkBody_ = -1;
    std::uint32_t formatChunkSize_ = 0;
    std::int64_t commChunkBody_ = -1;
    std::vector<ChunkInfo> chunks_;

    std::vector<std::uint8_t> bext_;
    std::optional<Quendra::AudioFiles::AcidInfo> acid_;
    std::vector<std::uint8_t> smpl_;
    std::vector<Cue> cues_;
};

// The writer of the content store's scrambled ".sxw" files.
class CFileWeirdWaveWrite {
public:
    CFileWeirdWaveWrite(const std::string& path, const tWAVEFORMATEX& format);
    ~CFileWeirdWaveWrite() { file_.close(0); }
    bool IsOpen() const { return file_.IsOpen(); }
    int write(char* data, unsigned bytes, bool countFrames) { return file_.write(data, bytes, countFrames); }
    bool close() { return file_.close(0); }

private:
    CFileWave file_;
};
