#pragma once

// File-name extensions the system recognises, without their dot. One
// definition for the whole program (inline variables), shared by every
// library that includes this header.

#include <string>
#include <vector>

namespace Quendra {

inline const std::string FileExtensionSng = "sng";
inline const std::string FileExtensionWav = "wav";
inline const std::string FileExtensionWav64 = "w64";
inline const std::string FileExtensionSgw = "sgw";
inline const std::string FileExtensionEdl = "txt";
inline const std::string FileExtensionEdl2 = "edl";
inline const std::string FileExtensionAiff = "aif";
inline const std::string FileExtensionAiff2 = "aiff";
inline const std::string FileExtensionAiffC = "afc";
inline const std::string FileExtensionMp3 = "mp3";
inline const std::string FileExtensionWma = "wma";
inline const std::string FileExtensionOgg = "ogg";
inline const std::string FileExtensionMidi = "mid";
inline const std::string FileExtensionCda = "cda";
inline const std::string FileExtensionDll = "dll";
inline const std::string FileExtensionAx = "ax";
inline const std::string FileExtensionFlac = "fla";
inline const std::string FileExtensionFlac2 = "flac";
inline const std::string FileExtensionM4a = "m4a";
inline const std::string FileExtensionAaf = "aaf";
inline const std::string FileExtensionOmf = "omf";
inline const std::string FileExtensionRex = "rex";
inline const std::string FileExtensionRex2 = "rx2";
inline const std::string FileExtensionRcy = "rcy";
inline const std::string FileExtensionSSPlaylist = "qspl";
inline const std::string FileExtensionQuendraEncryptedFlac = "sxf";
inline const std::string FileExtensionSngFolder = "sng";
inline const std::string FileExtensionQuendraEncryptedWav = "sxw";
inline const std::string FileExtensionDawProject = "dawproject";
inline const std::string FileExtensionOpus = "opus";
inline const std::string FileExtensionSkn = "skn";
inline const std::string FileExtensionSfz = "sfz";

// Indexed by file-type number; index 0 is "no type". The order is fixed:
// append only.
inline const std::vector<std::string> FileExtensionStrings = {
    "",    "sng", "wav", "w64",  "sgw", "txt", "edl", "aif",        "aiff", "afc", "mp3",
    "wma", "ogg", "mid", "cda",  "dll", "ax",  "fla", "flac",       "m4a",  "aaf", "omf",
    "rex", "rx2", "rcy", "qspl", "sxf", "sng", "sxw", "dawproject", "opus", "skn", "sfz"};

// What the file requesters accept as audio or MIDI, in the order they list it.
inline const std::vector<std::string> AudioAndMidiFileExtensionsString = {
    "wav", "w64", "aif", "aiff", "afc", "mp3", "wma", "ogg", "mid",
    "cda", "ax",  "fla", "flac", "m4a", "aaf", "omf", "sxf", "sxw"};

// Song files, in the order IsSongFile tries them.
inline const std::vector<std::string> SongFileExtensions = {"sng", "sgw", "sngw", "txt", "edl", "aaf", "omf"};

// The marker file that makes a folder a song folder.
inline const std::string SongFolderMarkerFile = "Quendra.db";

} // namespace Quendra
