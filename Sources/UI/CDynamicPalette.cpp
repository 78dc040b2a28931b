/*
 * Holds the colours of a scheme by name, keeps their computed ramps in a cache between runs and
 * carries the user's edits through one raw UI parameter. init loads the cache before the child
 * colours ask for their records; initChilds then applies the parameter's block, which activates
 * and computes the registered colours. After that an edited colour calls onColorChanged, which
 * writes the block back, while a change of the parameter runs the other way through applyPalette.
 * isApplying keeps the two directions apart, so applying a block does not write one.
 */
#include "UI/CDynamicPalette.h"

#include <cstdio>
#include <cstring>

#include "Core/Application.h"
#include "Core/CAppDataLocal.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CQorMemAllocator.h"
#include "Core/CStringList.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/ColorConversion.h"
#include "Platform/MonotonicClock.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicColorData.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/ListItemMarkup.h"

namespace qor {

namespace {

// readBlock ignores a block of another version, so this must change together with the layout in
// writeBlock.
constexpr std::uint32_t kBlockVersion = 1;
// Covers the layout of saveCache and of CDynamicColorData::write. A cache of another version is
// ignored without an error and its ramps are built anew.
constexpr std::uint32_t kCacheVersion = 2;
// Smallest cache entry: an empty name, the inputs, no colours, no hover.
constexpr std::int64_t kMinCacheEntry = 4 + 4 * 8 + 4 * 3 + 4 + 1;

std::string firstLineOf(CError* error) {
    CString text;
    CError::takeText(error, text, false);
    return std::string(text.narrowCopy().c_str());
}

}  // namespace

CString formatHexColor(std::int32_t color) {
    // An empty text is what parseHexColor turns back into -1. Other values get two digits per
    // channel, so 0x0A0B0C becomes "0a0b0c" with its leading zeros.
    if (color == -1) return CString();
    char text[16];
    std::snprintf(text, sizeof text, "%02x%02x%02x", (color >> 16) & 255, (color >> 8) & 255, color & 255);
    return CString(text);
}

CObject* CDynamicPalette::create() { return new CDynamicPalette; }

CDynamicPalette::CDynamicPalette() = default;

CDynamicPalette::~CDynamicPalette() {
    dropColorData();
    // Colours may still point at retired records after a replacement, so these are freed only when
    // the palette itself goes.
    for (CDynamicColorData* record : mRetired) delete record;
    mRetired.clear();
    mRetired.array.release();
}

// Leaves any CDynamicColor::data pointer to these records dangling, so it may run only before
// colours have taken records or when the palette is destroyed.
void CDynamicPalette::dropColorData() {
    for (auto& node : colorData) delete node.value;
    colorData.destroy();
    mHandedOut.destroy();
}

// The first time printed is what has passed since `since`, the second what has passed since
// getStartTime(), both turned from nanoseconds into seconds.
void CDynamicPalette::logTime(const char* which, std::int64_t since) {
    const auto now = static_cast<std::int64_t>(platform::monotonicNanos());
    CConsole::printLineAbout(getFullName(), "Dynamic palette init time %s: %.4f s @ %.4f s", which,
                             (now - since) * 1e-9, (now - getStartTime()) * 1e-9);
}

CError* CDynamicPalette::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    const auto t0 = static_cast<std::int64_t>(platform::monotonicNanos());
    isCacheDirty = false;
    isApplying = false;
    if (CError* error = loadCache()) {
        // A cache is only a shortcut: without it every colour is built anew.
        CConsole::printLineAbout(getFullName(), "Palette cache discarded: %s", firstLineOf(error).c_str());
        // Records read before the failure go as well, since the last of them may be only partly
        // filled.
        dropColorData();
        isCacheDirty = false;
    }
    paletteParamIndex = registerUIParam(".ui-param-palette", true);
    logTime("1", t0);
    // findColor returns this for unknown names, so it needs a ramp before the first lookup.
    fallbackColor.buildRamp(69, 69, 69, 0.5, 1.0, 0.0);
    return nullptr;
}

CError* CDynamicPalette::loadCache() {
    CAppData* store = getAppDataLocal();
    if (!store) return nullptr;
    CByteBuffer bytes;
    store->loadItem(kCacheItem, bytes, CAppData::kDataTag, false);
    if (bytes.size() == 0) return nullptr;
    if (CError* error = readCache(bytes.data(), bytes.size())) return CError::add(error, QOR_ERR_LOC);
    return nullptr;
}

CError* CDynamicPalette::readCache(const std::uint8_t* bytes, std::int32_t size) {
    CMemoryReader reader(bytes, size);
    std::uint32_t version;
    if (CError* error = reader.readUInt32(version)) return CError::add(error, QOR_ERR_LOC);
    // The cache stays empty and init carries on as it does on a first run.
    if (version != kCacheVersion) return nullptr;
    std::uint32_t count;
    if (CError* error = reader.readUInt32(count)) return CError::add(error, QOR_ERR_LOC);
    const std::int64_t left = std::int64_t{reader.size()} - reader.position();
    // An entry takes at least 53 bytes (4 + 32 + 12 + 4 + 1), so a count of 10 needs 530. A count
    // that cannot fit is refused before any record is created.
    if (std::int64_t{count} * kMinCacheEntry > left) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           CString("@qorstr_CDynamicPalette_loadCache_BadCount %1 colours cannot fit in the %2 bytes "
                                   "left."),
                           CString::fromInt64(count), CString::fromInt64(left));
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        CString colorName;
        if (CError* error = reader.readString(colorName)) return CError::add(error, QOR_ERR_LOC);
        // The size 0 makes an empty record that read then fills, and it keeps the record out of
        // mHandedOut. If the colour later asks for another shape, getColorData can therefore
        // simply delete it.
        if (CError* error = getColorData(colorName, 0, false)->read(reader)) return CError::add(error, QOR_ERR_LOC);
    }
    isCacheDirty = false;
    return nullptr;
}

void CDynamicPalette::saveCache() {
    if (!isCacheDirty) return;
    // Cleared before the writing, so a failed save is not tried again until another colour
    // changes.
    isCacheDirty = false;
    CAppData* store = getAppDataLocal();
    if (!store) return;
    // A record never updated has no ramps to keep.
    std::uint32_t count = 0;
    // This must select the same records as the loop that writes them, because readCache reads
    // exactly as many entries as the count says.
    for (const auto& node : colorData) count += node.value->hasRamps();
    CWriteSeqBuffer out;
    auto logged = [](CError* error) {
        if (error) CError::printAndDestroy(CError::add(error, QOR_ERR_LOC));
    };
    logged(out.writeUInt32(kCacheVersion));
    logged(out.writeUInt32(count));
    for (const auto& node : colorData) {
        if (!node.value->hasRamps()) continue;
        logged(out.writeString(node.key));
        logged(node.value->write(out));
    }
    CByteBuffer bytes;
    out.moveToBuffer(bytes);
    if (CError* error = store->saveItem(kCacheItem, bytes, this, CAppData::kDataTag)) CError::destroy(error);
}

CError* CDynamicPalette::initChilds() {
    // Must come first: the colours register themselves in their init, and applyPalette and
    // buildColorList work on what is there by then.
    if (CError* error = CObject::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    const auto t = static_cast<std::int64_t>(platform::monotonicNanos());
    if (CError* error = applyPalette()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = buildColorList()) return CError::add(error, QOR_ERR_LOC, getFullName());
    logTime("2", t);
    return nullptr;
}

void CDynamicPalette::detachFromParent() {
    // The cache goes to the store here; the destructor only frees the records.
    saveCache();
    CObject::detachFromParent();
}

CUIParam* CDynamicPalette::paletteParam() const {
    // Callers take null as "no parameter": applyPalette then leaves the colours as they are and
    // storePalette writes nothing.
    if (!isRegistrationMode() || !isUIParamHandlerActive()) return nullptr;
    return getRegisteredUIParam(paletteParamIndex);
}

CError* CDynamicPalette::readBlock(const CByteBuffer& block) {
    CMemoryReader reader(block.data(), block.size());
    std::uint32_t version;
    if (CError* error = reader.readUInt32(version)) return CError::add(error, QOR_ERR_LOC);
    // No colour has been marked as set at this point, so applyBlock puts each editable colour back
    // to its defaults.
    if (version != kBlockVersion) return nullptr;
    for (;;) {
        CString colorName;
        if (CError* error = reader.readString(colorName)) return CError::add(error, QOR_ERR_LOC);
        // The empty name that writeBlock puts last ends the block.
        if (colorName.isEmpty()) return nullptr;
        double brightness, contrast, opacity;
        std::int32_t tone, tone2, tone3;
        for (double* field : {&brightness, &contrast, &opacity}) {
            if (CError* error = reader.readDouble(*field)) return CError::add(error, QOR_ERR_LOC);
        }
        for (std::int32_t* field : {&tone, &tone2, &tone3}) {
            if (CError* error = reader.readInt32(*field)) return CError::add(error, QOR_ERR_LOC);
        }
        // Looked up only after all six values are read, so the entry of an unknown colour is
        // skipped whole and the next name is found in its place.
        auto* node = colors.find(colorName);
        if (!node) continue;
        CDynamicColor* color = node->value;
        // Marked even if none of its values is applied below, which keeps restoreDefaults away
        // from a colour the block names.
        color->isSetByPalette = true;
        // An entry carries all values, but only those editable now are taken over. A feature
        // withdrawn since the block was written thus keeps its own setting.
        if (color->isBrightnessEditable) {
            if (CError* error = color->setAttrDouble("brightness", brightness, true)) return CError::add(error, QOR_ERR_LOC);
        }
        if (color->isContrastEditable) {
            if (CError* error = color->setAttrDouble("contrast", contrast, true)) return CError::add(error, QOR_ERR_LOC);
        }
        if (color->isOpacityEditable) {
            if (CError* error = color->setAttrDouble("opacity", opacity, true)) return CError::add(error, QOR_ERR_LOC);
        }
        if (color->isToneEditable) {
            if (CError* error = color->setAttribute("tone", formatHexColor(tone), true)) {
                return CError::add(error, QOR_ERR_LOC);
            }
        }
    }
}

CError* CDynamicPalette::restoreDefaults(CDynamicColor* color) {
    CDynamicColor* source = nullptr;
    if (!color->copyDefaultFrom.isEmpty()) {
        // An unknown name leaves source null, and the colour falls back to its own initial values.
        if (auto* node = colors.find(color->copyDefaultFrom)) source = node->value;
    }
    struct Value {
        bool editable;
        const char* attr;
        double initial;
    };
    const Value values[] = {{color->isBrightnessEditable, "brightness", color->initialBrightness},
                            {color->isContrastEditable, "contrast", color->initialContrast},
                            {color->isOpacityEditable, "opacity", color->initialOpacity}};
    for (const Value& v : values) {
        if (!v.editable) continue;
        // A source gives the value its attribute holds at this moment, which the block may have
        // set, not its initial one.
        const double value = source ? source->getAttrDouble(v.attr) : v.initial;
        if (CError* error = color->setAttrDouble(v.attr, value, true)) return CError::add(error, QOR_ERR_LOC);
    }
    if (color->isToneEditable) {
        const CString tone = source ? source->getAttrString("tone") : formatHexColor(color->initialTone);
        if (CError* error = color->setAttribute("tone", tone, true)) return CError::add(error, QOR_ERR_LOC);
    }
    return nullptr;
}

CError* CDynamicPalette::applyPalette() {
    CUIParam* param = paletteParam();
    const CByteBuffer* raw = param ? param->getRawValue(0, 0) : nullptr;
    if (!raw || raw->size() == 0) return nullptr;
    // Setting attributes below may reach the parameter; the block is ours.
    const CByteBuffer block(*raw);
    if (CError* error = applyBlock(block)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CDynamicPalette::applyBlock(const CByteBuffer& block) {
    isApplying = true;
    // With the colours inactive, the attribute handlers return at once while values are set. Each
    // colour is computed in the second loop, after its values are in place, not once per
    // attribute.
    for (auto& node : colors) {
        node.value->isActive = false;
        node.value->isSetByPalette = false;
    }
    // A malformed block still ends with every colour active and computed,
    // so later edits write back and notify.
    CError* error = readBlock(block);
    for (auto& node : colors) {
        CDynamicColor* color = node.value;
        CError* step = nullptr;
        // Only editable colours go back to defaults; the others were never changed by a block.
        if (!color->isSetByPalette && color->isEditable()) step = restoreDefaults(color);
        // Set after the defaults are restored, so that setting them does not recompute, and also
        // after a failure, so the colour reacts to later edits.
        color->isActive = true;
        if (!step) step = color->recompute();
        if (step) {
            step = CError::add(step, QOR_ERR_LOC, getFullName());
            // Only the first error is returned; later ones are destroyed so that none leaks.
            if (error) {
                CError::destroy(step);
            } else {
                error = step;
            }
        }
    }
    isApplying = false;
    // One event for the whole block, as onColorChanged stays silent while isApplying is set. It is
    // sent after a failure too, since colours may have changed by then.
    if (CError* emitted = emitEvent("dynamic-palette-updated", false)) {
        emitted = CError::add(emitted, QOR_ERR_LOC, getFullName());
        if (error) {
            CError::destroy(emitted);
        } else {
            error = emitted;
        }
    }
    return error;
}

CError* CDynamicPalette::writeBlock(CByteBuffer& bytes) const {
    CWriteSeqBuffer out;
    auto put = [](CError* error) { return error ? CError::add(error, QOR_ERR_LOC) : nullptr; };
    if (CError* error = put(out.writeUInt32(kBlockVersion))) return error;
    for (auto& node : colors) {
        CDynamicColor* color = node.value;
        if (!color->isEditable()) continue;
        // Written under the key, not color->name, because a parent colour is also registered under
        // the names of colours that copy it.
        if (CError* error = put(out.writeString(node.key))) return error;
        // All six values are written whichever are editable, so each entry has 36 bytes after its
        // name and readBlock can step over it without knowing the colour.
        for (const char* attr : {"brightness", "contrast", "opacity"}) {
            if (CError* error = put(out.writeDouble(color->getAttrDouble(attr)))) return error;
        }
        for (const char* attr : {"tone", "tone2", "tone3"}) {
            if (CError* error = put(out.writeInt32(parseHexColor(color->getAttrString(attr))))) return error;
        }
    }
    if (CError* error = put(out.writeString(CString()))) return error;
    out.moveToBuffer(bytes);
    return nullptr;
}

CError* CDynamicPalette::storePalette() {
    CUIParam* param = paletteParam();
    if (!param) return nullptr;
    CByteBuffer bytes;
    if (CError* error = writeBlock(bytes)) return CError::add(error, QOR_ERR_LOC);
    param->beginEdit(true, -1, nullptr, false);
    param->setRawValue(0, 0, bytes);
    param->endEdit(false);
    return nullptr;
}

CError* CDynamicPalette::buildColorList() {
    CValueList* list = nullptr;
    if (CError* error = findObjectByAttr("color-list", list, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    CStringList items;
    // Items follow the order of the children, so a heading comes directly before the colours
    // declared after it.
    for (std::int32_t i = 0; i < getChildCount(); ++i) {
        CObject* child = getChild(i);
        const CString& title = child->getAttrString("title");
        if (auto* color = dynamic_cast<CDynamicColor*>(child)) {
            if (!color->isEditable()) continue;
            // A colour named "knob" with the title "Knob" gives "[IMG=is.button#Swatch:knob]
            // Knob;knob": swatch and title first, then the name after the semicolon.
            CString item("[IMG=is.button#Swatch:", color->name);
            item = CString(item, "] ");
            item = CString(CString(item, title.narrowCopy().c_str()), ";");
            items.append(CString(item, color->name.narrowCopy().c_str()));
        } else if (std::strcmp(child->getTag().narrowCopy().c_str(), "core:object") == 0 && !title.isEmpty()) {
            const CString heading(CString("[IMG=is.button#Color:Invisible] [B]", title),
                                  "[/B][IMG=is.button#IconCMD:Invisible]");
            items.append(applyListTitlePrefix(heading));
        }
    }
    if (CError* error = list->setItems(items)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CDynamicPalette::onColorChanged() {
    // Comes before the early return, because ramps rebuilt while loading or applying must reach
    // the cache as well.
    isCacheDirty = true;
    // While a block is applied, a write-back would store a palette that is only half set.
    // applyBlock sends the event itself when it is done.
    if (isApplying || getState() < kLoaded) return nullptr;
    if (CError* error = storePalette()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = emitEvent("dynamic-palette-updated", false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CDynamicPalette::onRegisteredUIParamChanged(const CUIParamUpdateInfo& info) {
    if (CError* error = onPaletteParamChanged(info)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CDynamicPalette::onPaletteParamChanged(const CUIParamUpdateInfo& info) {
    // Changes before loading ends need no action here, because initChilds applies the parameter's
    // value.
    if (getState() < kLoaded) return nullptr;
    if (info.index == paletteParamIndex) {
        if (CError* error = applyPalette()) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    if (CError* error = emitEvent("palette-updated-from-param", false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CColor* CDynamicPalette::getGradientColor(CDynamicColor* color, double position) {
    while (color->isCopyParentColor) color = static_cast<CDynamicColor*>(color->getParent());
    CDynamicColorData* record = color->data;
    // For a color that copies its parent, the record is that of the nearest ancestor that does
    // not.
    const std::int32_t n = record->gradientSize();
    if (n == 0) return nullptr;
    // Position 0 is the first colour and 1 the last. Of five colours, position 0.4 gives k = 1.6
    // and so index 2.
    const double k = (n - 1) * position;
    // Positions far outside 0..1 fall to colour 0 like any index out of range.
    if (!(k > -1.0 && k < n)) return record->colors[0];
    const std::int32_t index = roundHalfAway(k);
    // Rounding can still leave the range at its edges: k = -0.6 becomes -1 and, with five colours,
    // k = 4.7 becomes 5. Both fall to colour 0.
    return record->colors[index >= 0 && index < n ? index : 0];
}

CColor* CDynamicPalette::getHoverColor(CDynamicColor* color, double position) {
    CDynamicColor* owner = color;
    while (owner->isCopyParentColor) owner = static_cast<CDynamicColor*>(owner->getParent());
    // There is one hover ramp for the whole gradient, so position matters only for a colour
    // without one.
    if (owner->data->hoverColor) return owner->data->hoverColor;
    return getGradientColor(owner, position);
}

CColor* CDynamicPalette::findColor(const CString& colorName, double position) {
    CColor* found = nullptr;
    // Plain names go first: a colour whose own name equals another's hover name hides that hover
    // colour.
    if (auto* node = colors.find(colorName)) {
        found = getGradientColor(node->value, position);
    } else if (auto* hover = hoverColors.find(colorName)) {
        found = getHoverColor(hover->value, position);
    }
    if (found) {
        if (!found->ramp) {
            // Never computed: a flat grey rather than nothing.
            found->ramp = static_cast<std::uint8_t*>(CQorMemAllocator::alloc(CColor::kRampBytes));
            // Writes 4 * kEntries bytes, so kRampBytes must be at least that.
            for (std::int32_t i = 0; i < CColor::kEntries; ++i) {
                const std::uint8_t entry[4] = {64, 64, 64, 255};
                std::memcpy(found->ramp + 4 * i, entry, 4);
            }
        }
        return found;
    }
    CConsole::printLineAbout(getFullName(), "Color not found: '%s'", colorName.narrowCopy().c_str());
    // The caller gets a usable colour even for an unknown name or an empty gradient. The result
    // belongs to the palette or its record and must not be deleted.
    return &fallbackColor;
}

CDynamicColorData* CDynamicPalette::getColorData(const CString& colorName, std::int32_t gradientSize, bool hoverable) {
    auto* node = colorData.findOrInsert(colorName);
    CDynamicColorData* record = node->value;
    // A cached record serves only if its shape fits. One colour without hover, asked for as three,
    // is replaced by an empty record that the next update fills. Two colours with the same name
    // and shape share one record.
    if (!record || record->gradientSize() != gradientSize || (record->hoverColor != nullptr) != hoverable) {
        if (record) {
            if (mHandedOut.contains(record)) {
                // Another colour of this name holds it: keep it alive.
                CConsole::printLineAbout(getFullName(), "Colour data of '%s' replaced while in use",
                                         colorName.narrowCopy().c_str());
                // The record moves from one set to the other, so the destructor frees it once,
                // through mRetired.
                mHandedOut.erase(record);
                mRetired.append(record);
            } else {
                delete record;
            }
        }
        record = new CDynamicColorData(gradientSize, hoverable);
        node->value = record;
    }
    // Marks the record as held by a colour; only the cache loader asks with size 0. From now on a
    // replacement retires it instead of deleting it.
    if (gradientSize > 0) mHandedOut.findOrInsert(record);
    return record;
}

void CDynamicPalette::registerColor(CDynamicColor* color, const CString& colorName, const CString& hoverColorName) {
    // A later colour of the same name takes the place of the earlier one in the lookup.
    colors.findOrInsert(colorName)->value = color;
    if (!hoverColorName.isEmpty()) hoverColors.findOrInsert(hoverColorName)->value = color;
}

}  // namespace qor
