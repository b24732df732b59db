#pragma once
// A test host for filter plug-ins: owns a document and the handle table,
// keeps the plug-in's private data slot, builds the filter record, answers
// advanceState per tile and plane, records progress and abort checks, and
// drives the selectors one by one or as a whole run.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hosts/filter-host/DescriptorStore.h"
#include "hosts/filter-host/HandleTable.h"
#include "hosts/filter-host/HostDocument.h"
#include "platform/filterhost/qb_filter_host.h"

namespace umbrix::filterhost {

struct HostOptions {
    int tileHeight = 256;
    int tileWidth = 256;
    std::int32_t maxSpace = 10'000'000;
    bool bigDocument = true;        // offer the 32-bit coordinate record
    bool canUseICCProfiles = true;
    bool properties = true;         // offer the property procedures
    bool playing = false;           // the 'plip' answer
    int abortFrom = 0;              // abortProc answers true from this call on (1-based); 0 = never
    bool zeroCopy = false;          // serve single planes in place (no copies; for measurements)
    std::int16_t playInfo = plugInDialogDisplay;
    bool descriptorSuite = true;    // offer the descriptor read and write procedures
    std::optional<QBVRect> filterRect;  // default: the whole document
    std::optional<bool> ignoreSelection;  // set in the parameters record after Prepare
};

class FilterHost {
public:
    FilterHost(HostDocument document, QBPluginEntry entry, HostOptions options = {});
    ~FilterHost();
    FilterHost(const FilterHost&) = delete;
    FilterHost& operator=(const FilterHost&) = delete;

    // Sends one selector (the About record for filterSelectorAbout) and takes
    // back any pending output; the plug-in's result.
    QBErr call(std::int16_t selector, void* parentWindow = nullptr);
    // Parameters (optional), Prepare, Start, Continue until the plug-in asks
    // for nothing more, Finish; stops at the first error and answers it.
    QBErr run(bool withParameters = true);

    HostDocument& document() { return document_; }
    HandleTable& handles() { return handles_; }
    DescriptorStore& descriptors() { return descriptors_; }
    QBDescriptorParameters& descriptorParameters() { return descriptor_; }
    // The descriptor handed to the plug-in at the next run (replacing any).
    void setDescriptor(const std::vector<DescriptorEntry>& entries);
    // The entries of the descriptor the record holds now; none when it
    // holds none.
    std::optional<std::vector<DescriptorEntry>> descriptorEntries() const;
    QBFilterRecord& record() { return record_; }
    QBBigDocument& bigDocument() { return big_; }
    intptr_t& dataSlot() { return dataSlot_; }
    HostOptions& options() { return options_; }

    // The parameters record's ignoreSelection byte, as the host keeps it.
    void setIgnoreSelection(bool on);
    // The preset path in the data record (bytes 92..347), empty when none.
    std::string storedPresetPath() const;
    void setStoredPresetPath(const std::string& path);

    struct AdvanceCall {
        QBVRect in, out, mask;
        int inLo, inHi, outLo, outHi;
    };
    struct CallEvent {
        std::int16_t selector;
        QBErr result;
        bool handlesLocked;  // after the call
        HandleTable::Counts counts;
        int advanceCalls;
    };
    const std::vector<AdvanceCall>& advanceCalls() const { return advances_; }
    const std::vector<std::pair<int, int>>& progress() const { return progress_; }
    int abortChecks() const { return abortChecks_; }
    const std::vector<CallEvent>& events() const { return events_; }

    // Rebuilds the record's document fields from the document and options
    // (after changing either).
    void refreshRecord();

    // The calls as JSON: every selector with its result, the advanceState
    // calls, progress and abort checks.
    std::string logJson() const;

private:
    struct Pending {
        QBVRect rect;
        int lo = 0, hi = -1;
        bool inPlace = false;
    };

    QBVRect currentRect(const QBRect16& r16, const QBVRect& r32) const;
    bool validRect(const QBVRect& r) const;
    QBErr advance();
    void commit();

    static QBErr advanceProc();
    static void progressProc(int32_t done, int32_t total);
    static QBBoolean abortProc();
    static QBErr getPropertyProc(QBFourCC signature, QBFourCC key, int32_t index, intptr_t* simple,
                                 QBHandle* complex);

    HostDocument document_;
    QBPluginEntry entry_;
    HostOptions options_;
    HandleTable handles_;
    DescriptorStore descriptors_{handles_};
    QBFilterRecord record_{};
    QBBigDocument big_{};
    QBPropertyProcs propertyProcs_{};
    QBDescriptorParameters descriptor_{};
    QBAboutRecord about_{};
    intptr_t dataSlot_ = 0;
    QBHandle iccHandle_ = nullptr;

    std::vector<std::uint8_t> inBuffer_, outBuffer_, maskBuffer_;
    Pending pending_;
    std::vector<AdvanceCall> advances_;
    std::vector<std::pair<int, int>> progress_;
    int abortChecks_ = 0;
    std::vector<CallEvent> events_;
};

}  // namespace umbrix::filterhost
