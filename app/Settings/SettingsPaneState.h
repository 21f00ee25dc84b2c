#pragma once
// What the Settings pane shows beside its controls, from the draft and the
// pane's own state: which rows of the Transcription and Cleanup sections
// show, the language items, the header's message, where the folder chooser
// opens, the folder a pick stores and whether the "Start at login" switch is
// on. Pure but for the chooser's folder, which looks at what exists.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Config/SettingsDraft.h"
#include "Shell/LoginItem.h"

namespace ruvel {

// The Transcription rows that depend on the speech provider; the others always show.
struct TranscriptionRows {
    bool modelFiles = false;
    bool keyTerms = false;
    // "Warn below" and the two ElevenLabs switches.
    bool elevenLabs = false;

    bool operator==(const TranscriptionRows&) const = default;
};

TranscriptionRows transcriptionRows(const std::optional<ModelProvider>& speech);

struct LanguageItem {
    std::string text;
    // None: automatic.
    std::optional<std::string> value;

    bool operator==(const LanguageItem&) const = default;
};

// "Czech (cs)", "Automatic", and a set language other than "cs" as a third item.
std::vector<LanguageItem> languageItems(const std::optional<std::string>& language);

// "Off while both models are None" while neither cleanup nor summary has a provider.
std::optional<std::string> processingCaption(const SettingsDraft& draft);

struct HeaderMessage {
    std::string text;
    bool isError = false;

    bool operator==(const HeaderMessage&) const = default;
};

// The error, else "Saved", else nothing.
std::optional<HeaderMessage> headerMessage(const std::optional<std::string>& error, bool saved);

// A picked archive folder: the form the draft stores ("~/" for a folder
// strictly inside home, else the full path), or why it cannot be the
// archive. Paths are compared as written, "." and ".." resolved and no link followed.
struct FolderChoice {
    std::optional<std::string> dataDir;
    std::optional<std::string> error;

    bool operator==(const FolderChoice&) const = default;
};

FolderChoice folderChoice(const std::filesystem::path& picked, const std::filesystem::path& home);

// Where the chooser of the archive folder opens: the folder `dataDir` names
// ("~/" under `home`), or its nearest parent that is a folder; home for a
// relative name or when no parent is one. Reads only whether folders exist.
std::filesystem::path chooserFolder(const std::string& dataDir, const std::filesystem::path& home);

// On for an item that is enabled or waits for approval.
bool loginSwitchOn(LoginItem::Status status);

}  // namespace ruvel
