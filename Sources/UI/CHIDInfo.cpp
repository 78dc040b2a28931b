/*
 * Fills one record of pointer, button and modifier state from three sources: a desktop snapshot,
 * an event's parameters or a move made by the program. Event reads and program moves set both
 * pointer and currentPointer, while a snapshot touches currentPointer only on request. Readers of
 * the record see whichever source wrote last.
 */
#include "UI/CHIDInfo.h"

#include "Core/CAttrMap.h"
#include "Platform/WindowSystem.h"
#include "UI/CHIDInfoUpdateHandler.h"

namespace qor {

void CHIDInfo::readSystemState(platform::WindowSystem* system, bool readPosition, bool setCurrent) {
    if (!system) return;
    const platform::InputSnapshot input = system->inputSnapshot();
    if (readPosition) pointer = {input.x, input.y};
    isAlt = (input.modifiers & platform::kModAlt) != 0;
    isCtrl = (input.modifiers & platform::kModControl) != 0;
    isShift = (input.modifiers & platform::kModShift) != 0;
    // Buttons are tested by bit number, hence the shift, while the modifier constants are already
    // masks.
    isButtonL = (input.buttons & (1u << platform::kButtonLeft)) != 0;
    isButtonR = (input.buttons & (1u << platform::kButtonRight)) != 0;
    // setCurrent has no effect without readPosition, so a refresh of buttons and modifiers leaves
    // a drag's origin alone.
    if (readPosition && setCurrent) currentPointer = pointer;
}

void CHIDInfo::readEventParams(CAttrMap& params, bool positionOnly) {
    pointer.x = params["x"].getDouble(0.0);
    pointer.y = params["y"].getDouble(0.0);
    if (!positionOnly) {
        isButtonL = params["is-button-l"].getBool(false);
        isButtonR = params["is-button-r"].getBool(false);
        readEventModifiers(params);
    }
    currentPointer = pointer;
}

void CHIDInfo::readEventModifiers(CAttrMap& params) {
    isAlt = params["is-alt"].getBool(false);
    isCtrl = params["is-ctrl"].getBool(false);
    isShift = params["is-shift"].getBool(false);
}

void CHIDInfo::movePointer(platform::WindowSystem* system, double x, double y) {
    pointer = {x, y};
    currentPointer = pointer;
    // The count is read again on each pass, so a handler appended during the loop is called too.
    for (std::int32_t i = 0; i < updateHandlers.count; ++i) updateHandlers[i]->onHIDInfoUpdate();
    if (system) system->warpPointer(pointer.x, pointer.y);
}

}  // namespace qor
