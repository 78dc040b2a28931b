#pragma once
// The module's own C entries for programs that load it without a plug-in
// host: the loader program in tools/ and the tests. They sit beside the
// plug-in format's entries and are called on the loading thread.

extern "C" {

// Receives one line of text (no line feed) and the caller's context.
typedef void (*QorModuleLineFn)(const char* line, void* context);

// 1 when the application started at load, else 0.
typedef int (*QorModuleIsStartedFn)(void);
// A new root object as a plug-in instance gets it (with the instance hooks
// run), or null when there is no application or the root cannot be made
// (the reason goes to the log).
typedef void* (*QorModuleCreateRootFn)(void);
// Releases a root from QorModuleCreateRoot; null is allowed.
typedef void (*QorModuleReleaseRootFn)(void* root);
// The id of the root's notify server (-1 for none).
typedef int (*QorModuleRootServerIdFn)(void* root);
// The tree below an object, one line per object with its attributes; null
// means the shared root.
typedef void (*QorModuleDescribeTreeFn)(void* object, QorModuleLineFn write, void* context);
// The tag of every creator the product's tables registered, in table order.
typedef void (*QorModuleListCreatorsFn)(QorModuleLineFn write, void* context);
// The product attributes of the shared "project" object, one "name = value"
// line each.
typedef void (*QorModuleDescribeProductFn)(QorModuleLineFn write, void* context);

// ---- Meter tap: a program without an editor reads the plug-in's meters.

// One meter record: its source, channel, stream time (seconds) and its
// smoothed level and held peak (linear; a gain for a reduction meter), and
// the lowest and highest level of that source and channel's records since
// the last drain (the latest's included).
typedef struct QorMeterReading {
    const char* source;
    int channel;
    double time;
    double level;
    double peak;
    double lowestLevel;
    double highestLevel;
} QorMeterReading;
typedef void (*QorMeterReadingFn)(const QorMeterReading* reading, void* context);

// An audio interface client of its own on the instance behind `component`
// (an IComponent this module's factory made), listening to `count`
// visualisation sources by their full names ("plugin.modMain.meter-in");
// null when the instance has no interface base or the client cannot be made
// (the reason goes to the log). The host's main thread, as every tap entry.
typedef void* (*QorModuleOpenMeterTapFn)(void* component, const char* const* sources, int count);
// Asks the audio side for its queued records, drains the client's queue and
// hands over the latest record of each source and channel that arrived
// since the last drain, with the extremes of their levels. The number handed over, or -1 on failure.
typedef int (*QorModuleDrainMeterTapFn)(void* tap, QorMeterReadingFn write, void* context);
// Closes a tap before its instance goes; null is allowed.
typedef void (*QorModuleCloseMeterTapFn)(void* tap);

}
