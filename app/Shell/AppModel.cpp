/*
 * Sets up the application's state and keeps it in step with the coordinator's jobs. The
 * constructor loads the configuration, builds services, coordinator and recorder in that order,
 * and spawns start(), which does the waiting work. Jobs report through channels that worker
 * threads empty: running and progress values are posted to the executor, while follow-up reports
 * pass through a task channel to a coroutine that handles them one at a time. Closures posted to
 * the executor hold a weak reference to lifetime_, which the destructor drops first.
 */
#include "Shell/AppModel.h"

#include <utility>

#include "Base/Log.h"
#include "HTTP/CurlTransport.h"
#include "Plaud/PlaudClient.h"
#include "Transcribe/TranscribePass.h"

namespace ruvel {

// When the seams bring an executor, no GuiExecutor is made and executor_ refers to the given one;
// otherwise it refers to the one owned here.
AppModel::AppModel(const Environment& environment, AppSeams seams)
    : guiExecutor_(seams.executor ? nullptr : std::make_unique<GuiExecutor>(*this)),
      executor_(seams.executor ? *seams.executor : *guiExecutor_),
      loadRecordingList_(std::move(seams.loadRecordingList)),
      loadRecordingDetail_(std::move(seams.loadRecordingDetail)) {
    // Stays empty when the settings cannot be read. The services and the recorder are built all
    // the same, but there is no coordinator, and later code must check for that.
    std::optional<Config> loaded;
    try {
        loaded = Config::load(currentUserHome(environment), environment);
    } catch (const SettingsError& error) {
        configError_ = "The settings cannot be read: " + error.description();
        Log::app.error("cannot load the configuration: %s", error.description());
    }
    config.set(loaded);

    services_ = std::make_unique<AppServices>(loaded, environment, std::move(seams.services), executor_, workers_,
                                              WallClock::system());
    // Needs services_ to exist already, because dependencies() takes the desktop, the legacy agent
    // and the environment from it.
    if (loaded) coordinator_ = seams.makeCoordinator(*loaded, dependencies(*loaded, seams));
    recorder_ = seams.makeRecorder(
        {coordinator_.get(), WallClock::system(),
         [centre = &services_->notifications()](NotificationKind kind) { return centre->deliver(std::move(kind)); },
         executor_});
    // The handlers are in place before start() is spawned below, whose recovery of recordings may
    // already finish one.
    recorder_->setOnFinished([this](JobReport report) { return recordingFinished(std::move(report)); });
    services_->onNotificationResponse = [this](const NotificationResponse& response) { handle(response); };
    services_->onScheduledRun = [this](Scheduler::Trigger) { return scheduledSync(); };
    systemSettings_ = std::move(seams.systemSettings);
    startup_ = spawnTask(start());
}

// Dropped before the members are destroyed, so that a closure still queued finds its weak
// reference expired and touches neither the model nor its services.
AppModel::~AppModel() { lifetime_.reset(); }

SyncCoordinator::Dependencies AppModel::dependencies(const Config& loaded, AppSeams& seams) {
    SyncCoordinator::Dependencies deps;
    deps.api = std::make_shared<CurlTransport>(CurlTransport::api(loaded.paths.appSupport));
    deps.storage = std::make_shared<CurlTransport>(CurlTransport::storage(loaded.paths.appSupport));
    deps.hubBase = std::string(SpeechModelDownloader::hub);
    // Called on a job's thread; the page opens on the GUI thread, while the model lives.
    deps.openBrowser = [executor = &executor_, desktop = &services_->desktop(),
                        lifetime = std::weak_ptr<const int>(lifetime_)](
                           const std::string& url, Auth::BrowserFailed failed, std::stop_token ended) {
        // Everything the closure needs is copied or moved into it, since it may run after the
        // job's call has returned.
        executor->post([desktop, lifetime, url, failed = std::move(failed), ended = std::move(ended)] {
            // Checked when the closure runs, not when it is posted: the model may have gone in
            // between, and `desktop` is a bare pointer into its services.
            if (lifetime.lock()) desktop->openPage(url, failed, ended);
        });
    };
    deps.legacyAgentPresent = [legacy = services_->legacy()] {
        // Without a legacy entry the answer is false and the runner is not used.
        return legacy && legacy->agent.status(*legacy->runner).isPresent();
    };
    // Set before the trash and the link policy, which are both made from it.
    deps.environment = services_->environment();
    deps.trash = Trash::system(deps.environment, deps.timeZone);
    deps.clientOptions.linkPolicy = linkPolicyFor(deps.environment);
    // Must come before canTranscribe, whose capture copies deps.speech: set later, the engine
    // would be missing from that check.
    if (seams.speechEngine) deps.speech = seams.speechEngine(SpeechModelFolder(loaded.paths.models()));
    // A finished recording is queued for a transcription exactly when one can be made now.
    deps.canTranscribe = [speech = deps.speech, timeZone = deps.timeZone](const Config& current) {
        return TranscribePass::forConfig(current, nullptr, speech, timeZone).has_value();
    };
    return deps;
}

template <class T>
void AppModel::forward(Channel<T>& from, TaskChannel<T>& to) {
    // Holds both channels by reference, so they must outlive the worker. The loop ends when
    // receive returns none.
    workers_.run([&from, &to](std::stop_token stop) {
        while (std::optional<T> value = from.receive(stop)) to.send(std::move(*value));
    });
}

template <class T>
void AppModel::forward(Channel<T>& from, void (AppModel::*apply)(T)) {
    workers_.run([this, &from, apply](std::stop_token stop) {
        while (std::optional<T> first = from.receive(stop)) {
            // What queued up meanwhile goes in the same post: the GUI thread wakes once for all of it.
            std::vector<T> values;
            values.push_back(std::move(*first));
            // A wait of 0 ms takes just what is already there. If three progress values are
            // queued, the first comes from the outer loop, the other two from here, and all go in
            // one post. None ends only this inner loop; the outer one then waits for the next
            // value.
            while (std::optional<T> more = from.receive(stop, std::chrono::milliseconds(0))) {
                values.push_back(std::move(*more));
            }
            executor_.post(
                [this, apply, lifetime = std::weak_ptr<const int>(lifetime_), values = std::move(values)]() mutable {
                    if (!lifetime.lock()) return;
                    // Applied one by one in the order received, so none is skipped: runningChanged
                    // must see a job's end even when the next start is in the same batch.
                    for (T& value : values) (this->*apply)(std::move(value));
                });
        }
    });
}

// Does the launch work in sequence, each step waiting for the one before. The snapshot is
// refreshed after recordings are recovered, and what follows reads it; it can still be empty, so
// each use checks it first.
Task<void> AppModel::start() {
    if (coordinator_) {
        // The reports go to a coroutine rather than to a plain method because handling one has to
        // be awaited.
        spawnTask(applyFollowUpReports());
        forward(coordinator_->runningJobs(), &AppModel::runningChanged);
        forward(coordinator_->progressUpdates(), &AppModel::progressChanged);
        forward(coordinator_->followUpReports(), followUpReports_);
    }
    co_await services_->requestNotificationsIfUndetermined();
    co_await recorder_->recoverAtLaunch();
    co_await refresh();
    if (snapshot.get() && !snapshot.get()->session.isLoggedIn()) openMain(MainPane::overview);
    if (snapshot.get() && snapshot.get()->session.isLoggedIn()) {
        std::optional<std::string> name;
        if (Coordinator* coordinator = coordinator_.get()) {
            // Asked on a worker thread, so the GUI thread stays free meanwhile; the coroutine
            // takes the name up when the call is done.
            name = co_await workers_.call([coordinator](std::stop_token stop) { return coordinator->nickname(stop); });
        }
        nickname.set(std::move(name));
    }
    const std::optional<Config>& current = config.get();
    if (current && snapshot.get() && current->settings.transcription.enabled &&
        current->settings.transcription.engine == ModelProvider::elevenlabs) {
        // The balance is fetched at launch only for an enabled ElevenLabs engine whose key is
        // reported in the file or the environment; any other key state skips it.
        const KeyPresence key = snapshot.get()->modelKey(ModelProvider::elevenlabs);
        if (key == KeyPresence::file || key == KeyPresence::environment) co_await refreshBalance();
    }
}

void AppModel::runningChanged(std::optional<JobKind> kind) {
    // Compares the old value, still in `running`, with the new one, so it must come before the set
    // below. Only a change from a job to none counts as an end; a first none or a change from one
    // kind to another does not.
    if (running.get() && !kind) {
        ++jobsEnded_;
        // What answered the job that ended is no longer true; a message given since stays.
        if (runningJobAnswer_ && message.get() == runningJobAnswer_) message.set(std::nullopt);
        runningJobAnswer_.reset();
    }
    // Set last, so whoever reacts to `running` finds the count and the message already up to date.
    running.set(kind);
}

// Awaits each report's handling before it takes the next, so two reports are never handled at
// once; a none from the channel ends the loop.
Task<void> AppModel::applyFollowUpReports() {
    for (;;) {
        std::optional<JobReport> report = co_await followUpReports_.next();
        if (!report) co_return;
        co_await finished(std::move(*report));
    }
}

Task<void> AppModel::refreshBalance() {
    Coordinator* coordinator = coordinator_.get();
    // Returns at once without a coordinator or while another refresh is under way. The flag is set
    // before the first wait, so a second call made during it is turned away here.
    if (!coordinator || balanceRefreshing.get()) co_return;
    balanceRefreshing.set(true);
    auto read = [coordinator](std::stop_token stop) { return coordinator->liveBalance(stop); };
    auto balance = co_await workers_.call(read);
    liveBalance.set(std::move(balance));
    // The flag stays on through this refresh too, so the balance counts as refreshing until the
    // snapshot is also new.
    co_await refresh();
    balanceRefreshing.set(false);
}

}  // namespace ruvel
