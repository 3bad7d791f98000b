/*
 * Decides which configured items to queue for installation and queues their jobs. InstallItem
 * takes a 1-based item number, where 0 means every item in turn under the install-all flag. It
 * does nothing while a worker runs, unless the request is part of install-all. It skips drivers
 * meant for other key types, switches disabled add-ons back on, and queues jobs only for states
 * that need installing.
 */
#include "components/install_item.h"

#include "components/detection.h"
#include "components/install_queue.h"

namespace components {
namespace {

bool IsOtherKeyTypesDriver(const config::ComponentItem& item, int n, int userType) {
    // Only the driver at item number userType + 2 belongs to the user; with userType 1, item 3 is
    // kept and item 4 is skipped.
    return item.type == "driver" && n != userType + 2;
}

bool NeedsInstalling(std::int32_t status) {
    const std::int32_t state = StateOf(status);
    if (state == kStateInstalled || state == config::kStatusNotDetected) {
        return false;
    }
    // With the key absent, only missing and installable items are held back; upgradable and
    // outdated items still queue.
    const bool keyAbsent = (status & config::kStatusUsbKeyAbsent) != 0;
    return !keyAbsent || (state != kStateMissing && state != kStateInstallable);
}

void QueueItemJobs(InstallQueue& queue, const config::ComponentItem& item) {
    // Only the first installer becomes a job. Without installers, each file becomes its own job.
    if (!item.installers.empty()) {
        queue.QueueInstallJob(JobFromInstaller(item.installers.front()));
        return;
    }
    for (const config::ComponentFile& file : item.files) {
        if (!file.url.empty()) {  // a file without an address has nothing to download
            queue.QueueInstallJob(JobFromFile(file));
        }
    }
}

}  // namespace

void InstallItem(InstallQueue& queue, const std::vector<config::ComponentItem>& items, int n,
                 int userType, platform::Registry& registry) {
    if (queue.IsBusy() && !queue.IsInstallAll()) {
        return;
    }
    // Install-all recurses over 1..size with the flag set, so the busy check above lets each
    // nested call through.
    if (n == 0) {
        queue.SetInstallAll(true);
        for (int i = 1; i <= static_cast<int>(items.size()); ++i) {
            InstallItem(queue, items, i, userType, registry);
        }
        queue.SetInstallAll(false);
        return;
    }
    if (n < 0 || n > static_cast<int>(items.size())) {
        return;
    }
    const config::ComponentItem& item = items[n - 1];
    if (IsOtherKeyTypesDriver(item, n, userType)) {
        return;
    }
    if (item.status & config::kStatusAddOnDisabled) {
        ReenableAddOns(item, registry);
    }
    if (NeedsInstalling(item.status)) {
        QueueItemJobs(queue, item);
    }
}

}  // namespace components
