#pragma once

// Where skin graphics live. Each skin name has a built-in folder among the
// program's resources (share/Skins/<name> beside the program's folder) and a
// user folder (<per-user data folder>/Skins/<name>); the built-in one wins. A
// file the current skin lacks comes from the built-in "Default" skin.
// Main thread only.

#include <string>

namespace Quendra {

// The program's folder with its last component removed (the folder that
// holds bin/ and share/). The argument is not used.
std::string ProgramFolderGlobal(bool = false);
// The built-in skin folder of a name.
std::string ProgramFolderGraphicsGlobal(std::string name);
// The user's skin folder of a name, whether it exists or not.
std::string ProgramFolderGraphicsUser(std::string name);
// Writes the built-in folder of the name and answers whether it exists.
bool SkinsIsDefaultSkin(std::string name, std::string& folder);
// The folder of the current skin: built in when it exists there, else the
// user's. An empty current name shows an error and resolves against the root
// of the built-in skins.
std::string ProgramFolderGraphics();
std::string GetGraphicsItemPathDefaultSkin(std::string fileName);
// The file in the current skin, else the path into "Default" (unchecked).
std::string GetGraphicsItemPath(std::string fileName);

// Tells the user about a skin problem: a message box with an empty caption
// and an OK button, unless a handler is set (tests answer it themselves).
void ShowSkinMessage(const std::string& text);
using SkinMessageHandler = void (*)(const std::string& text);
// Null restores the message box.
void SetSkinMessageHandler(SkinMessageHandler handler);

} // namespace Quendra
