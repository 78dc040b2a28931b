/*
 * Turns the routing of an audio value list into label texts. build checks that the needed
 * ui-params exist, has readRouting fill the maps, then walks the channels. Five of the modes
 * append their items straight from that walk, while the two group modes only note groups on the
 * way and leave the items to appendGroups. hasInputs, inputList and label answer from the maps
 * alone, so they tell nothing before readRouting has run.
 */
#include "UI/CRoutingLabels.h"

#include <algorithm>
#include <iterator>

#include "Core/CError.h"
#include "UI/CDynListColorSwatch.h"
#include "UI/CValueListAudio.h"
#include "UI/ListItemMarkup.h"

namespace qor {

namespace {

// Indexed by EMode.
constexpr const char* kRoutingModeTexts[] = {
    "full",
    "active-channels",
    "active-channel-names",
    "active-in-channel-labels",
    "active-groups",
    "active-groups-with-channels",
    "active-group-per-channel",
};

using Kind = CValueListAudio;

}  // namespace

std::int32_t CRoutingLabels::parseMode(const CString& text) {
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(kRoutingModeTexts)); ++i) {
        if (text == kRoutingModeTexts[i]) return i;
    }
    return -1;
}

// mRouted has to be complete before the pairs and sidechains are read, because both filter with
// hasInputs. Nothing is cleared first, so a second call would append the input names again.
void CRoutingLabels::readRouting() {
    if (mList.isUsable(Kind::kChannelMute)) {
        for (std::int32_t e = 0; e < mList.elementCount(Kind::kChannelMute); ++e) {
            if (mList.value(Kind::kChannelMute, e) >= 0.5) mMuted.findOrInsert(e);
        }
    }
    CAudioInterfaceClient* client = mList.client();
    const std::int32_t inputs = client ? client->getInputChannelCount() : 0;
    for (std::int32_t c = 0; c < inputs; ++c) mInputNames.append(mList.name(Kind::kInChannelNames, c));
    // Capped by the name count, so each input index stored in mRouted has an entry in mInputNames.
    // Without a client there are no names and nothing counts as routed.
    const std::int32_t routed = std::min(mList.elementCount(Kind::kInRouting), mInputNames.count());
    for (std::int32_t c = 0; c < routed; ++c) {
        const std::int32_t r = mList.intValue(Kind::kInRouting, c);
        // Routing values count channels from 1, and 0 or less means not routed. If inputs 0 and 1
        // both hold 3, mRouted[2] becomes {0, 1}.
        if (r > 0) mRouted.findOrInsert(r - 1)->value.append(c);
    }
    if (mList.isUsable(Kind::kMsPairs)) {
        for (std::int32_t e = 0; e < mList.elementCount(Kind::kMsPairs); ++e) {
            // A member without inputs is left out here, so its pair ends up with fewer than two
            // entries and gets no role below.
            if (!hasInputs(e)) continue;
            const std::int32_t p = mList.intValue(Kind::kMsPairs, e);
            if (p > 0) mPairs.findOrInsert(p - 1)->value.append(e);
        }
        for (const auto& pair : mPairs) {
            if (pair.value.count != 2) continue;
            mRoles.findOrInsert(pair.value[0])->value = pair.key;
            // The offset packs pair and side into one number: pair key 2 with channels 4 and 5
            // gives roles 2 and 1002. Pair keys must stay below kSideRole for label to tell the
            // two apart.
            mRoles.findOrInsert(pair.value[1])->value = pair.key + kSideRole;
        }
    }
    if (mList.isUsable(Kind::kSidechain)) {
        for (std::int32_t e = 0; e < mList.elementCount(Kind::kSidechain); ++e) {
            if (!hasInputs(e)) continue;
            const std::int32_t s = mList.intValue(Kind::kSidechain, e);
            // Unlike routing and pair values, the source is a channel index from 0. A negative
            // value means none, and a channel naming itself is dropped.
            if (s >= 0 && s != e) mSidechainSources.findOrInsert(e)->value = s;
        }
    }
}

bool CRoutingLabels::hasInputs(std::int32_t channel) const {
    const auto* node = mRouted.find(channel);
    return node && node->value.count > 0;
}

CString CRoutingLabels::inputList(std::int32_t channel) const {
    CString out;
    const auto* node = mRouted.find(channel);
    if (!node) return out;
    for (std::int32_t i = 0; i < node->value.count; ++i) {
        if (i > 0) out += "+";
        const std::int32_t input = node->value[i];
        out += input < mInputNames.count() ? *mInputNames[input] : CString("?");
    }
    return out;
}

// A mid/side role wins over the plain input list. Both members then show the inputs of both, as
// "m(L & R)" and "s(L & R)". joined stays false for them, since the text already has its own
// brackets.
CString CRoutingLabels::label(std::int32_t channel, bool& joined) const {
    joined = false;
    if (const auto* role = mRoles.find(channel)) {
        const bool mid = role->value < kSideRole;
        // Roles are made only from entries of mPairs with two members, so the look-up finds its
        // pair and both indexes exist.
        const auto* pair = mPairs.find(mid ? role->value : role->value - kSideRole);
        CString out(mid ? "m(" : "s(");
        out += inputList(pair->value[0]);
        out += " & ";
        out += inputList(pair->value[1]);
        out += ")";
        return out;
    }
    const auto* node = mRouted.find(channel);
    if (!node || node->value.count == 0) return CString();
    joined = node->value.count > 1;
    return inputList(channel);
}

CError* CRoutingLabels::build(CStringList& items) {
    // Without the routing's own ui-params there is nothing to label.
    for (std::int32_t kind : {Kind::kInRouting, Kind::kGroupNames, Kind::kInChannelNames, Kind::kGrouping}) {
        if (!mList.paramOf(kind)) return nullptr;
    }
    readRouting();
    const std::int32_t mode = mList.routingLabelMode;
    const std::int32_t channels = mList.elementCount(Kind::kGrouping);
    const bool notingGroups = mode == kActiveGroups || mode == kActiveGroupsWithChannels;
    for (std::int32_t i = 0; i < channels; ++i) {
        const bool muted = mMuted.contains(i);
        const std::int32_t group = mList.intValue(Kind::kGrouping, i);
        const bool inCurrentGroup = group == mList.currentGroup || mList.showAllGroups;
        // Handled ahead of the mute test because this mode appends one item per channel, -1 for a
        // hidden one, which keeps item index and channel index equal. The group number is written
        // from 0 here.
        if (mode == kActiveGroupPerChannel) {
            const bool shown = !muted && inCurrentGroup && hasInputs(i);
            items.append(CString::fromInt(shown ? group : -1));
            continue;
        }
        if (muted) continue;
        if (notingGroups) {
            // Noted whatever the current group is, and even if the channel has no inputs; only a
            // mute keeps it out.
            mNotedGroups.findOrInsert(group);
        } else if (!inCurrentGroup) {
            continue;
        }
        bool joined = false;
        CString text = label(i, joined);
        if ((mode == kActiveChannelNames || mode == kActiveInChannelLabels) && hasInputs(i)) {
            // Just the first input is named, even for a joined or paired channel. hasInputs has
            // made sure that it exists.
            CString item(*mInputNames[mRouted.find(i)->value[0]]);
            if (mode == kActiveInChannelLabels) {
                item += ";";
                item += CString::fromInt(i + 1);
            }
            items.append(item);
            continue;
        }
        // Channels without inputs have an empty label and drop out here, the name modes' ones
        // included.
        if (text.isEmpty()) continue;
        if (mode == kActiveGroupsWithChannels) {
            // The entry exists because the same pass inserted it above.
            ++mNotedGroups.find(group)->value;
        } else if (mode == kActiveChannels) {
            items.append(CString::fromInt(i + 1));
        } else if (mode == kFull) {
            CString item;
            if (joined) {
                item += "(";
                item += text;
                item += ")";
            } else {
                item = text;
            }
            // A source without inputs adds nothing. Inputs Kick and Snare on channel 2, keyed by a
            // channel fed by Bass, give "(Kick+Snare)/Bass[SUP]3[/SUP]".
            if (const auto* source = mSidechainSources.find(i); source && hasInputs(source->value)) {
                item += "/";
                item += inputList(source->value);
            }
            item += "[SUP]";
            item += CString::fromInt(i + 1);
            item += "[/SUP]";
            items.append(item);
        }
    }
    if (!notingGroups) return nullptr;
    if (CError* error = appendGroups(items)) return CError::add(error, QOR_ERR_LOC);
    return nullptr;
}

CError* CRoutingLabels::appendGroups(CStringList& items) {
    if (mList.getAttrBool("routing-label-disable-current") && !mList.hasGroupSelector()) mList.bindGroupSelector();
    const bool colored = mList.isUsable(Kind::kGroupColor);
    if (colored) {
        CDynListColorSwatch* swatch = nullptr;
        if (CError* error = mList.findObjectByAttr("group-color-swatch", swatch, true))
            return CError::add(error, QOR_ERR_LOC, mList.getFullName());
        swatch->itemCache.erase(0);
        swatch->compactTexts = false;
        swatch->getItemTexts(0, mColorNames);
    }
    for (const auto& noted : mNotedGroups) {
        const std::int32_t g = noted.key;
        // The count holds the group's unmuted channels that have a label; a group noted only by
        // channels without inputs is left out in this mode.
        if (mList.routingLabelMode == kActiveGroupsWithChannels && noted.value <= 0) continue;
        CString item;
        if (colored) {
            const std::int32_t color = mList.intValue(Kind::kGroupColor, 0, g);
            // A colour the swatch does not have leaves the name plain.
            if (color >= 0 && color < mColorNames.count()) {
                item += *mColorNames[color];
                item += " ";
            }
        }
        item += mList.name(Kind::kGroupNames, g);
        item += ";";
        item += CString::fromInt(g + 1);
        // The item reads name, semicolon, number from 1, so group 2 named Drums gives "Drums;3",
        // with a colour name in front if one was found. Only the current group gets the title
        // prefix.
        items.append(g == mList.currentGroup ? applyListTitlePrefix(item) : item);
    }
    return nullptr;
}

}  // namespace qor
