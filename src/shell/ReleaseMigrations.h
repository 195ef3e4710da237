#pragma once
// Brings the stored settings and the database up to the current release, keyed on "releaseNumber".

#include <functional>
#include <string>

namespace quiven {

// What the release steps ask of the rest of the browser; empty functions are skipped.
struct MigrationHooks {
    std::function<void()> copyDatabaseIfNeeded;
    std::function<void()> fontInitialCreate;
    std::function<void()> historyUpdateTables;
    std::function<void()> formFieldsInitialCreate;
    std::function<void()> fileDownloadVersionFourUpdate;
    // Moves saved pages of old releases to their current folders (run on a worker thread by the caller's choice).
    std::function<void()> moveOldSavedPages;
    // The home page written with the first-run defaults.
    std::function<std::string()> defaultHomePage;
};

class ReleaseMigrations {
public:
    static constexpr long long kCurrentRelease = 19;

    explicit ReleaseMigrations(MigrationHooks hooks) : hooks_(std::move(hooks)) {}

    // Runs the steps the stored release calls for. Returns true when this run wrote the first-run defaults.
    bool run();

    bool setDefaultsIfNeeded();
    void performVersionThreeUpdatesIfNeeded();
    void performVersionFourUpdatesIfNeeded();
    void performVersionFiveUpdatesIfNeeded();
    void performVersionseventeenUpdatesIfNeeded();
    void performVersioneighteenUpdatesIfNeeded();

private:
    MigrationHooks hooks_;
};

}  // namespace quiven
