#pragma once
// Derives the values of some parameters (destinations) from others (sources):
// every change of a source reaches the filter inside that change, on the
// changing thread, and the filter writes its destinations under the locks of
// all its parameters. Not a tree object: created by a filter definition,
// initialised, attached and owned by its process, which deletes it.
#include <cstdint>

#include "Audio/CAudioParamStorage.h"
#include "Core/CCheckedObject.h"
#include "Core/CPoolArray.h"

namespace qor {

class CAudioParam;
class CAudioParamChange;
class CAudioParamCollector;
class CAudioParamInfo;
class CAudioParamLock;
class CError;
class CObject;
class CStringList;
struct CAudioParamChangeContext;

class CAudioParamFilter : public CCheckedObject {
public:
    // Sources and destinations of one run, each at most this many.
    static constexpr std::int32_t kMaxParams = 9;

    // One locked parameter of a run.
    struct CParamRecord {
        CAudioParam* param = nullptr;
        const CAudioParamInfo* info = nullptr;
        const CAudioParamStorage* values = nullptr;
        CAudioParamLock* lock = nullptr;
    };

    CAudioParamFilter() = default;
    CAudioParamFilter(const CAudioParamFilter&) = delete;
    CAudioParamFilter& operator=(const CAudioParamFilter&) = delete;
    // Detaches from the sources.
    virtual ~CAudioParamFilter();

    // Checks the name counts against the kind's needs and resolves the
    // (absolute) names through the collector's renames.
    [[nodiscard]] virtual CError* init(CObject* owner, CAudioParamCollector* collector,
                                       const CStringList& sourceNames, const CStringList& destinationNames);
    virtual std::int32_t minSourceCount() const = 0;
    virtual std::int32_t minDestinationCount() const = 0;
    // Writes the destinations for a change: element by element through
    // computeElement, one change per destination whose values differ.
    virtual void apply(const CParamRecord* sources, const CParamRecord* destinations,
                       const CAudioParamChange& change, CAudioParamChangeContext* context);
    // Writes up to one value per destination (destination order) for element
    // `element` of group `group` and returns how many; destinations past that
    // keep their value. The base writes none.
    virtual std::int32_t computeElement(const CParamRecord* sources, std::int32_t group, std::int32_t element,
                                        double* out);

    // Makes the filter live: joins every source and runs once at once on
    // their current state. A filter whose destinations feed back into its
    // sources (through any chain of attached filters) is refused with an
    // error and stays detached.
    [[nodiscard]] CError* attach();
    bool isAttached() const { return mAttached; }

    // A source changed; `lock` is the changed parameter's token.
    virtual void onSourceChanged(CAudioParamLock* lock, const CAudioParamChange& change,
                                 CAudioParamChangeContext* context);
    // Audio thread, the collector writing a source's audio copy: the same
    // arithmetic from the audio copies into the destinations' audio copies,
    // so a derived value is in force from the sample its source is. Takes no
    // lock and allocates nothing (the values of one run fit inline); the
    // values, listeners and undo learn of it from the ordinary run.
    void deriveAudio(CAudioParamCollector* collector, const CAudioParamChange& change);

    // False when writing `change` would leave `values` exactly as they are.
    static bool changesValues(const CAudioParamStorage& values, const CAudioParamChange& change);

    // The value of an element as a filter sees it: the stored value, else the
    // default list's entry (entry 0 past the list), else 0.
    static double valueOf(const CParamRecord& record, std::int32_t group, std::int32_t element);

    std::int32_t getSourceCount() const { return mSources.count; }
    std::int32_t getDestinationCount() const { return mDestinations.count; }
    CAudioParam* getSource(std::int32_t index) const { return mSources[index]; }
    CAudioParam* getDestination(std::int32_t index) const { return mDestinations[index]; }
    CObject* getOwner() const { return mOwner; }
    CAudioParamCollector* getCollector() const { return mCollector; }

protected:
    // Writes `out` (its group, run, truncation, source and values as the
    // caller set them) in the destination's layout, unless the destination
    // holds other than one double per element or the write changes nothing.
    static void writeDestination(const CParamRecord& destination, CAudioParamChange out,
                                 CAudioParamChangeContext* context);
    // The destination's `group` becomes the one element `value`.
    static void writeSingleValue(const CParamRecord& destination, std::int32_t group, void* source, double value,
                                 CAudioParamChangeContext* context);
    // Whether the parameter has anything to read (values or defaults).
    static bool holdsValues(const CParamRecord& record) { return record.values && record.values->hasValues(); }

private:
    // Under the filter-order lock: the source a chain from the destinations
    // reaches, or null.
    CAudioParam* findFeedback() const;
    void detach();

    bool mAttached = false;
    CObject* mOwner = nullptr;
    CAudioParamCollector* mCollector = nullptr;
    CPoolList<CAudioParam*> mSources;
    CPoolList<CAudioParam*> mDestinations;
    // A run of this filter is under way on the thread that holds its locks.
    bool mRunning = false;
    // A run on the audio copies is under way (audio thread only).
    bool mAudioRunning = false;
};

}  // namespace qor
