/*
 * Tries the stored provider keys and then looks up the chosen models in their providers' lists.
 * `modelChecks` first reads the key of each text provider that needs one, collects it in `Keys`
 * and probes it. `targets` then turns the settings into models to look up and adds the speech
 * engine's key to the same `Keys` if it is not known yet. Last, the lists are fetched as the
 * targets need them and compared with the chosen ids. The key pass has to come first, because the
 * target loop takes its keys from `Keys` and reads none itself.
 */
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "Base/Error.h"
#include "Base/Overloaded.h"
#include "Status/Diagnostics.h"

namespace ruvel::Diagnostics {

namespace {

using Kind = DiagnosticCheck::Kind;

// A chosen model to look up in its provider's list; `role` begins its sentences.
struct Target {
    Kind kind;
    // This is a view, so it has to point at text that outlives the target; `targets` fills it with
    // string literals.
    std::string_view role;
    ModelChoice choice;
    ModelCapability capability;
};

// The keys read in one run: each provider's key file is read at most once.
struct Keys {
    std::map<ModelProvider, APIKey> usable;
    std::set<ModelProvider> unreadable;

    // Reads the provider's key as the passes do (for ElevenLabs the
    // environment's first); true when it can be read, with or without a key.
    bool read(const ModelKeyStore& store, ModelProvider provider) {
        try {
            // There are three outcomes: a key lands in `usable`, an error lands in `unreadable`,
            // and a missing key leaves no trace in either. The last case still returns true, so a
            // caller has to look in `usable` to learn whether there is a key.
            if (auto key = store.effectiveKey(provider)) usable.emplace(provider, std::move(*key));
            return true;
        } catch (const Error&) {
            unreadable.insert(provider);
            return false;
        }
    }
    // Known does not mean that the provider was read: one without a key stays unknown even after
    // `read`. `targets` relies on this to leave out a speech engine that has no key.
    bool known(ModelProvider provider) const { return usable.contains(provider) || unreadable.contains(provider); }
};

DiagnosticCheck keyCheck(ModelProvider provider, ModelKeyProbeResult result) {
    const std::string name(displayName(provider));
    switch (result) {
    case ModelKeyProbeResult::accepted: return {Kind::modelKey, true, name + " API key accepted", provider};
    case ModelKeyProbeResult::keyRejected: return {Kind::modelKey, false, name + " rejected the API key", provider};
    case ModelKeyProbeResult::failed: break;
    }
    return {Kind::modelKey, false, name + " could not be reached", provider};
}

DiagnosticCheck serverCheck(const ModelListProbeResult& list, const std::string& address) {
    // `std::visit` needs a handler for each alternative, and the handlers must all return the same
    // type, hence the spelled-out DiagnosticCheck.
    return std::visit(
        Overloaded{
            [&](const ModelListProbeResult::Loaded&) {
                return DiagnosticCheck{Kind::modelServer, true, "The local model server answers (" + address + ")",
                                       ModelProvider::local};
            },
            [&](ModelListProbeResult::NotRunning) {
                return DiagnosticCheck{Kind::modelServer, false,
                                       "The local model server is not running (" + address + ")", ModelProvider::local};
            },
            [&](ModelListProbeResult::Failed) {
                return DiagnosticCheck{Kind::modelServer, false,
                                       "The local model server answered, but not with its models (" + address + ")",
                                       ModelProvider::local};
            },
        },
        list.value);
}

DiagnosticCheck targetCheck(const Target& target, const ModelListProbeResult& list) {
    const std::string role(target.role);
    const std::string name(displayName(target.choice.provider));
    // NotRunning and Failed give the same line, because in both cases there is nothing to search.
    // A list that loaded but is empty is searched, and the model is reported as not listed.
    const auto* loaded = std::get_if<ModelListProbeResult::Loaded>(&list.value);
    if (!loaded) return {target.kind, false, role + " model not checked: " + name + "'s list could not be loaded", {}};
    // Model ids are compared exactly: providers tell ids apart by letter case.
    const bool listed = std::any_of(loaded->models.begin(), loaded->models.end(),
                                    [&](const ModelInfo& model) { return model.id == target.choice.model; });
    if (listed) return {target.kind, true, role + " model is in " + name + "'s list", {}};
    return {target.kind, false, role + " model is not in " + name + "'s list", {}};
}

// Speech-to-text, cleanup, summary. A hosted speech engine without any key has no target: transcription is off.
std::vector<Target> targets(const Config& config, const ModelKeyStore& store, Keys& keys) {
    std::vector<Target> list;
    if (config.transcription().enabled) {
        const ModelChoice choice = config.transcription().speechModel();
        const ModelProvider engine = choice.provider;
        // The key is read on demand because the key pass covers text providers only. An unreadable
        // key file counts as known, so the engine keeps its target and later gets a line that says
        // why it was not checked.
        if (needsKey(engine) && !keys.known(engine)) keys.read(store, engine);
        if (!needsKey(engine) || keys.known(engine)) {
            list.push_back({Kind::speechToTextModel, "Speech-to-text", choice, ModelCapability::speech});
        }
    }
    const ProcessingSettings& processing = config.processing();
    if (processing.enabled) {
        // Cleanup and summary become targets even when their provider has no key; the loop in
        // `modelChecks` then reports the missing key.
        if (processing.cleanupModel) {
            list.push_back({Kind::cleanupModel, "Cleanup", *processing.cleanupModel, ModelCapability::text});
        }
        if (processing.summaryModel) {
            list.push_back({Kind::summaryModel, "Summary", *processing.summaryModel, ModelCapability::text});
        }
    }
    return list;
}

}  // namespace

std::vector<DiagnosticCheck> modelChecks(const Config& config, const DiagnosticsProbes& probes) {
    std::vector<DiagnosticCheck> checks;
    const ModelKeyStore store = config.modelKeyStore();
    Keys keys;
    for (ModelProvider provider : offering(ModelCapability::text)) {
        if (!needsKey(provider)) continue;
        if (!keys.read(store, provider)) {
            checks.push_back({Kind::modelKey, false,
                              "The " + std::string(displayName(provider)) + " key file cannot be read", provider});
        } else if (const auto key = keys.usable.find(provider); key != keys.usable.end()) {
            // Reached only with a key in hand: a provider without one adds no line here and is not
            // asked.
            checks.push_back(keyCheck(provider, probes.modelKey(provider, key->second)));
        }
    }

    // One list is kept for each provider and capability, failed answers included, so targets that
    // need the same list share one request. With cleanup and summary both on the local server,
    // cleanup fetches the list and adds the server line, and summary finds it stored; the lines
    // are server, cleanup, summary.
    std::map<std::pair<ModelProvider, ModelCapability>, ModelListProbeResult> lists;
    // `targets` runs once, before the first pass of the loop. It may still add keys, but the loop
    // body does not, so an `end` or a found iterator taken inside stays meaningful.
    for (const Target& target : targets(config, store, keys)) {
        const ModelProvider provider = target.choice.provider;
        const auto key = keys.usable.find(provider);
        if (needsKey(provider) && key == keys.usable.end()) {
            const std::string role(target.role);
            const std::string name(displayName(provider));
            checks.push_back({target.kind,
                              false,
                              keys.unreadable.contains(provider)
                                  ? role + " model not checked: the " + name + " key file cannot be read"
                                  : role + " model not checked: no " + name + " API key is stored",
                              {}});
            continue;
        }
        auto list = lists.find({provider, target.capability});
        if (list == lists.end()) {
            // After the test above, a key can be absent only for a provider that needs none; the
            // probe is then called with an empty optional.
            const std::optional<APIKey> given =
                key == keys.usable.end() ? std::nullopt : std::optional<APIKey>(key->second);
            list = lists
                       .emplace(std::pair{provider, target.capability},
                                probes.modelList(provider, target.capability, given))
                       .first;
            // A local speech target has its own entry in `lists` and adds no server line.
            if (provider == ModelProvider::local && target.capability == ModelCapability::text) {
                checks.push_back(serverCheck(list->second, config.modelServerAddress(ModelProvider::local)));
            }
        }
        checks.push_back(targetCheck(target, list->second));
    }
    return checks;
}

}  // namespace ruvel::Diagnostics
