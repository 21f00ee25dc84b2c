/*
 * Works out the Settings pane's texts, row visibility and folder values from plain arguments, so
 * each result follows from its input alone, except in chooserFolder, which also looks at the disk.
 * The two folder functions run in opposite directions: folderChoice turns a picked path into the
 * form to store, and chooserFolder expands a stored form back into a place where a dialog can
 * open.
 */
#include "Settings/SettingsPaneState.h"

#include "Config/Paths.h"
#include "Config/Settings.h"

namespace ruvel {

namespace {

constexpr const char* czech = "cs";

// Without a trailing separator, so that "/home/a/" and "/home/a" compare equal.
std::string normalised(const std::filesystem::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

TranscriptionRows transcriptionRows(const std::optional<ModelProvider>& speech) {
    // The order follows the fields of TranscriptionRows: modelFiles, keyTerms, elevenLabs. With
    // openrouter the result is {false, true, false}; with no provider all three are false.
    return {speech == ModelProvider::local, speech == ModelProvider::elevenlabs || speech == ModelProvider::openrouter,
            speech == ModelProvider::elevenlabs};
}

std::vector<LanguageItem> languageItems(const std::optional<std::string>& language) {
    std::vector<LanguageItem> items{{"Czech (cs)", czech}, {"Automatic", std::nullopt}};
    // A set language such as "de" becomes a third item with its code as text, so that the stored
    // value can still be selected; "cs" would only repeat the first item.
    if (language && *language != czech) items.push_back({*language, *language});
    return items;
}

std::optional<std::string> processingCaption(const SettingsDraft& draft) {
    if (draft.cleanup.provider || draft.summary.provider) return std::nullopt;
    return "Off while both models are None";
}

std::optional<HeaderMessage> headerMessage(const std::optional<std::string>& error, bool saved) {
    if (error) return HeaderMessage{*error, true};
    if (saved) return HeaderMessage{"Saved", false};
    return std::nullopt;
}

FolderChoice folderChoice(const std::filesystem::path& picked, const std::filesystem::path& home) {
    // Checked first, so a protected folder yields an error and no dataDir.
    if (const auto place = protectedLocation(picked, home)) {
        return {std::nullopt, "The archive folder cannot be inside " + std::string(*place) + "; choose another folder"};
    }
    const std::string path = normalised(picked);
    const std::string inside = normalised(home) + "/";
    // The slash at the end of `inside` keeps siblings out: with home "/home/a", "/home/a/x"
    // becomes "~/x", while "/home/ab" and "/home/a" itself keep their full path.
    if (path.size() > inside.size() && path.starts_with(inside))
        return {"~/" + path.substr(inside.size()), std::nullopt};
    return {path, std::nullopt};
}

std::filesystem::path chooserFolder(const std::string& dataDir, const std::filesystem::path& home) {
    std::filesystem::path folder = std::filesystem::path(expandTilde(dataDir, home)).lexically_normal();
    if (!folder.is_absolute()) return home;
    // Each step leaves a shorter path, down to "/".
    for (;;) {
        // The overload with an error code does not throw: a folder that cannot be examined counts
        // as missing, and the search goes on with its parent.
        std::error_code unreadable;
        if (std::filesystem::is_directory(folder, unreadable)) return folder;
        const std::filesystem::path parent = folder.parent_path();
        // The root is its own parent, so this ends the loop when not even "/" passes as a folder.
        if (parent == folder) return home;
        folder = parent;
    }
}

bool loginSwitchOn(LoginItem::Status status) {
    return status == LoginItem::Status::enabled || status == LoginItem::Status::requiresApproval;
}

}  // namespace ruvel
