/*
 * Answers the host's calls: pluginMain resets the shared PluginState, checks the record, runs one
 * handler and unlocks the handles. Prepare sees to the handles and caps the memory request; Start
 * reads the picture, has it edited through the exchange and writes the result back; Continue
 * empties the rectangles; Finish stores the preset. Because the state is new on each call, the
 * preset path travels from Start to Finish in the data record, and Finish reads the preset from
 * the file at that path.
 */
#include "plugin/Selectors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/filterhost/MacRoman.h"
#include "platform/files/AtomicFile.h"
#include "plugin/DescriptorScripting.h"
#include "plugin/ExchangeFolder.h"
#include "plugin/ImageTransfer.h"
#include "plugin/PluginHooks.h"
#include "plugin/PluginState.h"

#ifndef UMBRIX_PLUGIN_WEB_ADDRESS
#define UMBRIX_PLUGIN_WEB_ADDRESS "https://umbrix.example.org"
#endif
#ifndef UMBRIX_BUNDLE_NAME
#define UMBRIX_BUNDLE_NAME "Umbrix RW"
#endif
#ifndef UMBRIX_VERSION
#define UMBRIX_VERSION "0"
#endif

namespace umbrix::plugin {

namespace {

constexpr const char* kAppName = UMBRIX_BUNDLE_NAME;

// Creates whichever handle is missing; then locks both and, when asked or
// when a handle was new, initialises them.
void createAndLock(bool reinitialise) {
    bool ok = true;
    bool created = false;
    if (!state().filter->parameters) {
        ok = createParametersHandle();
        created = ok;
    }
    if (ok && !dataHandle()) {
        ok = createDataHandle();
        created = created || ok;
    }
    if (!ok || !lockHandles()) return;
    // One new handle is enough to initialise both records, so a fresh one is never paired with old
    // contents.
    if (reinitialise || created) {
        initParameters();
        initData();
    }
}

std::optional<std::string> documentTitle(QBFilterRecord& f) {
    QBPropertyProcs* props = f.propertyProcs;
    QBHandleProcs* procs = hostHandleProcs();
    if (!props || !props->getProperty || !procs) return std::nullopt;
    QBHandle title = nullptr;
    if (props->getProperty(qbPropertySignature, qbPropertyTitle, 0, nullptr, &title) != noErr || !title)
        return std::nullopt;
    std::string name;
    // A title of no length, or one that cannot be locked, leaves name empty and ends as none, so
    // callers never see an empty title.
    const std::int32_t size = procs->getSize(title);
    if (size > 0) {
        if (const char* bytes = procs->lock(title, false)) {
            name = filterhost::MacRoman::toUtf8(reinterpret_cast<const std::uint8_t*>(bytes), std::size_t(size));
            procs->unlock(title);
        }
    }
    // Once getProperty has delivered the handle it is disposed of on each path, after the unlock.
    procs->disposeHandle(title);
    if (name.empty()) return std::nullopt;
    return name;
}

// A host without the property procedures, or one that refuses the property, counts as not playing.
bool playInProgress(QBFilterRecord& f) {
    QBPropertyProcs* props = f.propertyProcs;
    if (!props || !props->getProperty) return false;
    intptr_t value = 0;
    return props->getProperty(qbPropertySignature, qbPropertyPlayInProgress, 0, &value, nullptr) == noErr &&
           value != 0;
}

// The preset path stored in the data record, or none when the field holds no
// terminated path.
std::optional<std::string> storedPresetPath() {
    // The field lies in the data record, so the handles must be locked before this is called.
    const char* field = state().data + kPresetPathOffset;
    const std::size_t length = ::strnlen(field, kPresetPathCapacity);
    if (length == kPresetPathCapacity) {
        pluginLog("The stored preset path has no terminator; it is ignored.");
        return std::nullopt;
    }
    return std::string(field, length);
}

// The whole content of the regular file at `path`, or none.
std::optional<std::vector<std::uint8_t>> readRegularFile(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting when the path names a pipe, and O_CLOEXEC keeps the
    // descriptor out of programs started by this process.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> out;
    struct stat st {};
    // The check is made on the open descriptor, not on the path, so it concerns the very file that
    // is read below.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxStoredPresetBytes) {
        std::vector<std::uint8_t> bytes;
        std::uint8_t chunk[65536];
        bool ok = true;
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0) break;
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        // An empty file gives an empty vector, which is not none: DoFinish then still calls write
        // with no bytes. A read error drops what was read so far.
        if (ok) out = std::move(bytes);
    }
    ::close(fd);
    return out;
}

}  // namespace

const char* webAddress() { return UMBRIX_PLUGIN_WEB_ADDRESS; }

void DoAbout() {
    AboutBox box;
    box.title = kAppName;
    box.text = std::string(kAppName) + "\nFilter plug-in " UMBRIX_VERSION "\n" + webAddress();
    const QBAboutRecord* about = state().about;
    box.parentWindow = about ? about->parentWindow : nullptr;
    aboutPresenter().show(box);
}

// Existing handles are kept, but their contents go back to the initial values.
void DoParameters() { createAndLock(true); }

void DoPrepare() {
    PluginState& s = state();
    QBFilterRecord& f = *s.filter;
    if (f.parameters && dataHandle()) lockHandles();
    else createAndLock(false);

    // The estimate covers a tile of at most 256 by 256 with two bytes a sample, plus one plane for
    // a mask. A 1000 by 800 area with 3 planes and a mask needs 256 * 256 * 2 * 4 = 524288 bytes.
    f.bufferSpace = 0;
    const QBVRect r = getFilterRect();
    // Widening before the subtraction avoids 32-bit overflow, and an inverted rectangle counts as
    // empty.
    const std::int64_t h = std::max<std::int64_t>(0, std::int64_t(r.bottom) - r.top);
    const std::int64_t w = std::max<std::int64_t>(0, std::int64_t(r.right) - r.left);
    const std::int64_t planes = std::int64_t(std::max<std::int16_t>(f.planes, 0)) + (f.maskData ? 1 : 0);
    const std::int64_t need = std::min<std::int64_t>(h, 256) * std::min<std::int64_t>(w, 256) * 2 * planes;
    // maxSpace is only ever lowered; a smaller limit from the host stays.
    if (f.maxSpace > need) f.maxSpace = std::int32_t(need);
}

void DoStart() {
    if (!lockHandles()) return;
    QBFilterRecord& f = *state().filter;
    if (!documentIsSupported()) return;

    const bool playing = playInProgress(f);
    const StoredPreset stored = scriptingRecord().read(f);
    const std::optional<std::string> title = documentTitle(f);

    std::unique_ptr<AlphaPlane> alpha;
    std::unique_ptr<HostImage> image = CreateImage(&alpha);
    if (!image) return;
    pluginLog("The host's picture is read.");

    std::string presetPath;
    if (std::optional<std::string> made = scriptingRecord().makePresetPath()) {
        // The strict comparison leaves room for the terminator copied with the path. A path that
        // does not fit leaves presetPath empty, and the exchange runs without one.
        if (made->size() < kPresetPathCapacity) {
            presetPath = *made;
            std::memcpy(state().data + kPresetPathOffset, presetPath.c_str(), presetPath.size() + 1);
        } else {
            pluginLog("The preset path is longer than its field; the edit is not recorded.");
        }
    }
    // The stored preset is laid out for the application only when an action plays or no dialog is
    // wanted. If writing fails, the run still goes on.
    if (stored.bytes && !presetPath.empty() && (playing || !stored.displayDialog)) {
        std::string error;
        const std::string_view bytes(reinterpret_cast<const char*>(stored.bytes->data()), stored.bytes->size());
        if (!writeFileAtomically(presetPath, bytes, &error))
            pluginLog("Unable to write the stored preset: %s", error.c_str());
    }

    ImageProperties properties;
    // The resolution is 16.16 fixed point: 4718592 / 65536 = 72.
    properties.dpiWidth = double(f.imageHRes) / 65536.0;
    properties.dpiHeight = double(f.imageVRes) / 65536.0;

    std::unique_ptr<HostImage> result;
    if (FilterExchange* ex = exchange())
        result = ex->filteredImage(*image, properties, presetPath, stored.displayDialog, title);
    else
        result = CreateFilteredImage(*image, properties, presetPath, std::int8_t(stored.displayDialog ? 1 : 0), title);
    // The input picture has served its purpose; releasing it first lowers the peak memory while
    // the result is written back.
    image.reset();
    if (result) {
        UpdateImage(*result, alpha.get());
        pluginLog("The result is written back.");
    } else {
        // The exchange gives null for a cancel and for a failure alike, and has already told the
        // user of a failure, so both are reported as a cancel.
        report(userCanceledErr);
    }
    // A run that failed gets no Finish: its folder goes now.
    if (*state().result != noErr && !presetPath.empty()) {
        removeExchangeFolder(std::filesystem::path(presetPath).parent_path());
    }
}

// All pixel work was done in Start, so the rectangles are emptied to request nothing more.
void DoContinue() {
    const QBVRect empty{0, 0, 0, 0};
    setInRect(empty);
    setOutRect(empty);
    setMaskRect(empty);
}

void DoFinish() {
    if (!lockHandles()) return;
    const std::optional<std::string> path = storedPresetPath();
    if (!path || path->empty()) return;
    const std::optional<std::vector<std::uint8_t>> bytes = readRegularFile(*path);
    // The run's private folder is done with once the preset has been read.
    removeExchangeFolder(std::filesystem::path(*path).parent_path());
    // No readable preset file means there is nothing to record, and write is not called.
    if (!bytes) return;
    scriptingRecord().write(*state().filter, *bytes);
}

void pluginMain(std::int16_t selector, void* record, intptr_t* data, std::int16_t* result) {
    PluginState& s = state();
    // Nothing from an earlier call may linger, since its record pointers need not be valid any
    // more.
    s = PluginState{};
    s.selector = selector;
    s.dataSlot = data;
    s.result = result;
    if (!result) return;  // nowhere to report anything

    if (selector == filterSelectorAbout) {
        auto* about = static_cast<QBAboutRecord*>(record);
        // A record that is too small is not read; the About box then appears without a parent
        // window.
        s.about = about && about->recordSize >= sizeof(QBAboutRecord) ? about : nullptr;
        pluginLog("---> filterSelectorAbout");
        try {
            DoAbout();
        } catch (...) {
            pluginLog("The About box failed.");
        }
        return;
    }

    auto* filter = static_cast<QBFilterRecord*>(record);
    if (filter && filter->recordSize < sizeof(QBFilterRecord)) {
        pluginLog("The host's filter record (%u bytes) is older than this plug-in's.", unsigned(filter->recordSize));
        if (selector >= filterSelectorParameters && selector <= filterSelectorFinish) *result = filterBadParameters;
        return;
    }
    s.filter = filter;
    // Set before any handler runs, since the handlers work with QBVRect rectangles.
    if (filter && filter->bigDocumentData) filter->bigDocumentData->PluginUsing32BitCoordinates = 1;

    static const char* const kNames[] = {nullptr,
                                         "---> filterSelectorParameters",
                                         "---> filterSelectorPrepare",
                                         "---> filterSelectorStart",
                                         "---> filterSelectorContinue",
                                         "---> filterSelectorFinish"};
    if (selector >= filterSelectorParameters && selector <= filterSelectorFinish) {
        pluginLog("%s", kNames[selector]);
        if (!filter || !data) {
            *result = filterBadParameters;
        } else {
            // No exception may escape into the host, so each one ends here as an error code.
            try {
                switch (selector) {
                    case filterSelectorParameters: DoParameters(); break;
                    case filterSelectorPrepare: DoPrepare(); break;
                    case filterSelectorStart: DoStart(); break;
                    case filterSelectorContinue: DoContinue(); break;
                    case filterSelectorFinish: DoFinish(); break;
                    default: break;
                }
            } catch (const std::bad_alloc&) {
                pluginLog("Out of memory.");
                report(memFullErr);
            } catch (...) {
                pluginLog("Unexpected failure.");
                report(filterBadParameters);
            }
        }
    }
    // Reached after a handler's early return or a caught exception too, so the handlers need no
    // unlocking of their own.
    if (filter) unlockHandles();
}

}  // namespace umbrix::plugin
