#include "PaneShim/WindowLayer/UILanguage.h"

#include <glib.h>

#include <algorithm>
#include <utility>

namespace {
// In this order: the first matching row wins.
const std::pair<const char*, int> kLanguages[] = {
    {"en", 0},  {"fr", 11}, {"de", 13}, {"it", 10}, {"es", 12}, {"pt", 15}, {"ru", 16},
    {"ja", 17}, {"id", 18}, {"zh", 19}, {"tr", 20}, {"nl", 14}, {"ko", 21}, {"pl", 22},
};
} // namespace

int DetermineLanguageFrom(const std::vector<std::string>& preferred) {
    for (const std::string& entry : preferred) {
        const std::string first = entry.substr(0, entry.find('-'));
        for (const auto& [code, id] : kLanguages) {
            if (first == code) {
                return id;
            }
        }
    }
    return 0;
}

std::vector<std::string> PreferredLanguages() {
    std::vector<std::string> result;
    for (const gchar* const* name = g_get_language_names(); name && *name; ++name) {
        std::string entry(*name);
        // "pt_BR.UTF-8@euro" becomes "pt-BR"; the C locale names no language.
        entry = entry.substr(0, entry.find_first_of(".@"));
        if (entry.empty() || entry == "C" || entry == "POSIX") {
            continue;
        }
        std::replace(entry.begin(), entry.end(), '_', '-');
        if (std::find(result.begin(), result.end(), entry) == result.end()) {
            result.push_back(entry);
        }
    }
    return result;
}

int MacDetermineLanguage() {
    return DetermineLanguageFrom(PreferredLanguages());
}

int GetUserDefaultUILanguage() {
    return MacDetermineLanguage();
}
