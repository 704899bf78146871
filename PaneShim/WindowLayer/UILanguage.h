#pragma once

// The user's preferred interface language among the fourteen the system
// knows, as a small language id (0 English when none matches).

#include <string>
#include <vector>

// Matches a preferred-language list ("pt-BR", "en-US", ...) in order; the
// part before the first "-" is compared, exactly, with the known codes.
int DetermineLanguageFrom(const std::vector<std::string>& preferred);

// The desktop's preferred languages (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) as
// "xx-YY" entries, most preferred first.
std::vector<std::string> PreferredLanguages();

int MacDetermineLanguage();
int GetUserDefaultUILanguage();
