#include "QuendraCore/AudioFiles/FilenameParser.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

// Where a value that starts at `from` ends: the first "!" after it, else the
// first "|", else the first "[", else the end.
std::size_t ValueEnd(const std::string& text, std::size_t from) {
    for (const char* mark : {"!", "|", "["}) {
        const auto at = text.find(mark, from);
        if (at != std::string::npos) {
            return at;
        }
    }
    return text.size();
}

bool ParseFloat(const std::string& item, float& out) {
    if (item.empty()) {
        return false;
    }
    char* end = nullptr;
    const float value = std::strtof(item.c_str(), &end);
    if (end == item.c_str()) {
        return false;
    }
    out = value;
    return true;
}

bool ParseInt(const std::string& item, int& out) {
    if (item.empty()) {
        return false;
    }
    char* end = nullptr;
    const long value = std::strtol(item.c_str(), &end, 10);
    if (end == item.c_str()) {
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

} // namespace

QuendraAudioFilenameParser::QuendraAudioFilenameParser(std::string path) {
    const auto slash = path.find_last_of("/\\");
    if (slash != std::string::npos) {
        path = path.substr(slash + 1);
    }
    const auto dot = path.find_last_of('.');
    if (dot != std::string::npos) {
        path.resize(dot);
    }
    text_ = path;
}

bool QuendraAudioFilenameParser::Value(const std::string& tag, std::string& value) const {
    std::size_t at = text_.find("!" + tag + "_");
    if (at == std::string::npos) {
        at = text_.find("|" + tag);
    }
    if (at == std::string::npos) {
        at = text_.find("[" + tag);
    }
    if (at == std::string::npos) {
        return false;
    }
    const auto underscore = text_.find('_', at + 1 + tag.size());
    if (underscore == std::string::npos) {
        return false;
    }
    const std::size_t start = underscore + 1;
    value = text_.substr(start, ValueEnd(text_, start) - start);
    return true;
}

std::vector<std::string> QuendraAudioFilenameParser::List(const std::string& tag) const {
    std::vector<std::string> items;
    std::string value;
    if (!Value(tag, value)) {
        return items;
    }
    std::size_t start = 0;
    while (start <= value.size()) {
        const auto end = std::min(value.find('_', start), value.size());
        if (end == start) {
            break; // the list ends at its first empty item
        }
        items.push_back(value.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

std::string QuendraAudioFilenameParser::First(const std::string& tag) const {
    const auto items = List(tag);
    return items.empty() ? std::string() : items.front();
}

std::string QuendraAudioFilenameParser::GetName() const {
    const auto underscore = text_.find('_');
    if (underscore == std::string::npos) {
        return text_;
    }
    return text_.substr(underscore + 1, ValueEnd(text_, underscore + 1) - underscore - 1);
}

float QuendraAudioFilenameParser::GetBeatsPerMinute() const {
    float value = -1.0f;
    return ParseFloat(First("bpm"), value) ? value : -1.0f;
}

int QuendraAudioFilenameParser::GetKey() const {
    float value = 0.0f;
    return ParseFloat(First("key"), value) ? static_cast<int>(value) : -1;
}

int QuendraAudioFilenameParser::GetMode() const {
    int value = 0;
    return ParseInt(First("mode"), value) ? value : 0;
}

std::string QuendraAudioFilenameParser::GetScale() const {
    return First("scale");
}

std::vector<std::string> QuendraAudioFilenameParser::GetChords() const {
    auto chords = List("chord");
    for (auto& chord : chords) {
        std::replace(chord.begin(), chord.end(), '+', '/');
    }
    return chords;
}

bool QuendraAudioFilenameParser::Transpose() const {
    int value = 0;
    return ParseInt(First("transpose"), value) && value != 0;
}

int QuendraAudioFilenameParser::GetTransposeUntilThenLowerOctave() const {
    int value = 11;
    return ParseInt(First("transposeUntilThenLowerOctave"), value) ? value : 11;
}

int QuendraAudioFilenameParser::GetPresetNumber() const {
    float value = 0.0f;
    return ParseFloat(First("preset"), value) ? static_cast<int>(value) : 0;
}

int QuendraAudioFilenameParser::GetSliceByBase32nd() const {
    int value = -1;
    return ParseInt(First("sliceby"), value) ? value : -1;
}

int QuendraAudioFilenameParser::GetSoundfontId() const {
    float value = 0.0f;
    return ParseFloat(First("soundfontId"), value) ? static_cast<int>(value) : 0;
}

bool QuendraAudioFilenameParser::IsOneShot() const {
    for (auto type : GetTypes()) {
        std::transform(type.begin(), type.end(), type.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (type == "one shots") {
            return true;
        }
    }
    return false;
}

bool QuendraAudioFilenameParser::TagStretch(const std::string& tag, std::size_t& begin,
                                            std::size_t& end) const {
    const std::string opening = tag == "name" ? "name_" : "!" + tag + "_";
    begin = text_.find(opening);
    if (begin == std::string::npos) {
        return false;
    }
    end = text_.find('!', begin + 1);
    return end != std::string::npos;
}

std::string QuendraAudioFilenameParser::SubstituteTag(const std::string& tag, const std::string& value) {
    std::size_t begin = 0;
    std::size_t end = 0;
    if (TagStretch(tag, begin, end)) {
        text_.replace(begin, end - begin, (tag == "name" ? "name_" : "!" + tag + "_") + value);
    }
    return text_;
}

std::string QuendraAudioFilenameParser::RemoveTag(const std::string& tag) {
    std::size_t begin = 0;
    std::size_t end = 0;
    if (TagStretch(tag, begin, end)) {
        text_.erase(begin, end - begin);
    }
    return text_;
}
