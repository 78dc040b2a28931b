/*
 * Switches objects between states according to the values of ui-params. While the switch is set
 * up, the tree below it is searched for state-data nodes, and each "if" text becomes an OR of AND
 * groups whose conditions refer to a ui-param by key. When a ui-param changes, all expressions are
 * evaluated again and the entries that hold are applied, or the default entry if none does.
 * Applying an entry can replace the target objects by ones of another tag and then sets stored
 * attributes. Changes that arrive before setup has finished are ignored, as setup ends with a
 * forced update.
 */
#include "UI/CStateSwitch.h"

#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CStringList.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"

namespace qor {

namespace {

// Names registerState refuses in state-attrs. Four of them are the controls it reads from the node
// itself, so they cannot double as values for a target.
const char* const kReservedNames[] = {"full-name", "if", "state-attrs", "state-tag", "state-target"};

bool isReservedName(const CString& name) {
    for (const char* reserved : kReservedNames) {
        if (name == reserved) return true;
    }
    return false;
}

// For lists that own their items through raw pointers; clearing such a list alone would leak them.
template <class T>
void deleteAll(CPoolList<T*>& list) {
    for (T* item : list) delete item;
    list.clear();
    list.array.release();
}

}  // namespace

CStateSwitch::CCondGroup::~CCondGroup() { deleteAll(conds); }

CStateSwitch::CStateData::~CStateData() { deleteAll(groups); }

CStateSwitch::~CStateSwitch() {
    mBridgeParams.destroy();
    for (std::int32_t i = mTargets.count - 1; i >= 0; --i) delete mTargets[i];
    mTargets.clear();
    mTargets.array.release();
    // Each entry deletes its groups and each group its conditions. mDefaultEntry is a member
    // outside this list and goes with the object.
    deleteAll(mEntries);
}

CObject* CStateSwitch::create() { return new CStateSwitch; }

CUIParam* CStateSwitch::findBridgeParam(const CString& key) const {
    const auto* node = mBridgeParams.find(key);
    return node ? node->value : nullptr;
}

// ---------------------------------------------------------------------------
// Building

CError* CStateSwitch::initChilds() {
    // The base class comes first, because registerState walks the children below.
    if (CError* error = CObject::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    CStringList paths;
    getAttrString("target").split(paths, ' ', true, true);
    for (const CString* path : paths) {
        auto* target = new CTarget<CObject*>;
        target->bind(this, *path);
        target->setRequired(true);
        mTargets.append(target);
    }
    // Must be settled before registerState, since parseCondition falls back on it for conditions
    // without a bridge name. An explicit bridge wins over is-simple-value.
    const CString& bridge = getAttrString("bridge");
    if (!bridge.isEmpty()) {
        mDefaultBridge = bridge;
    } else if (getAttrBool("is-simple-value")) {
        mDefaultBridge = kSimpleValue;
    }
    if (CError* error = registerState(this)) return CError::add(error, QOR_ERR_LOC, getFullName());
    // Forced, because mInitFinished is still false. Changes set off by this first application
    // therefore return early in updateStates. The flag is set even if the update fails.
    CError* error = updateStates(true);
    mInitFinished = true;
    return error ? CError::add(error, QOR_ERR_LOC, getFullName()) : nullptr;
}

// Works depth first and starts with the switch itself. A node with an "if" gets an entry of its
// own, while nodes without one all merge into mDefaultEntry.
CError* CStateSwitch::registerState(CObject* node) {
    if (node->getTag() == "ui:state-data") {
        const CString condition = node->getAttrString("if");
        const CString stateTag = node->getAttrString("state-tag");
        const CString stateTarget = node->getAttrString("state-target");
        CStringList names;
        // Two blanks in a row give an empty name, which is kept.
        node->getAttrString("state-attrs").split(names, ' ', false, true);
        // A lone empty name means that no attribute was listed, which is allowed only if there is
        // a state-tag.
        if (names.count() == 1 && names[0]->isEmpty()) names.clear();
        if (names.count() == 0 && stateTag.isEmpty()) {
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               "@qorstr_CStateSwitch_registerState_NoStateAttrs Both state-attrs and state-tag are "
                               "empty in %1",
                               node->getFullName());
        }
        // Collected apart, so that a reserved name is found before an entry is made or the default
        // entry is touched.
        CAttrMap values;
        for (const CString* name : names) {
            if (isReservedName(*name)) {
                return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                                   "@qorstr_CStateSwitch_registerState_ReservedStateName Reserved attribute name "
                                   "specified in state-attrs in %1",
                                   node->getFullName());
            }
            values.findOrInsert(*name).setFromString(node->getAttrString(*name));
        }
        CStateData* entry = &mDefaultEntry;
        if (!condition.isEmpty()) {
            entry = new CStateData;
            // Appended before parsing, so the list owns the entry and the destructor frees it even
            // when the expression is refused.
            mEntries.append(entry);
            if (CError* error = buildExpression(*entry, condition)) {
                return CError::add(error, QOR_ERR_LOC, getFullName());
            }
        }
        // Matters for the default entry, which several nodes can fill: a later node overrides the
        // tag only if it has one, and its attributes replace those of the same name under the same
        // state-target text.
        if (!stateTag.isEmpty()) entry->stateTag = stateTag;
        CAttrMap& set = entry->attrSets.findOrInsert(stateTarget)->value;
        for (auto& value : values) set.findOrInsert(value.key) = value.value;
    }
    // The count is asked for on every pass, because parsing a condition can add ui-param children
    // to the switch during this walk.
    for (std::int32_t i = 0; i < node->getChildCount(); ++i) {
        if (CError* error = registerState(node->getChild(i))) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

// '|' splits first, so '&' binds tighter, and there are no brackets for grouping. "a=1 2 & b=1 |
// c=1" gives two groups: a is 1 or 2 and b is 1, or else c is 1.
CError* CStateSwitch::buildExpression(CStateData& entry, const CString& text) {
    CStringList groupTexts;
    text.split(groupTexts, '|', true, true);
    if (groupTexts.count() == 0) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CStateSwitch_buildExpression_CondGroupsEmpty Condition group list cannot be "
                           "empty: '%1'",
                           text);
    }
    for (const CString* groupText : groupTexts) {
        CStringList condTexts;
        groupText->split(condTexts, '&', true, true);
        if (condTexts.count() == 0) {
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               "@qorstr_CStateSwitch_buildExpression_CondsEmpty Condition list cannot be empty: '%1'",
                               *groupText);
        }
        auto* group = new CCondGroup;
        entry.groups.append(group);
        for (const CString* condText : condTexts) {
            if (CError* error = parseCondition(*group, *condText)) return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    }
    return nullptr;
}

// Takes "bridge[element]! = values", or values alone for the default bridge. "mode[2]! = 3 4"
// holds when element 2 of mode is neither 3 nor 4. More than one '=' is a syntax error.
CError* CStateSwitch::parseCondition(CCondGroup& group, const CString& text) {
    CStringList pieces;
    text.split(pieces, '=', true, true);
    CString bridge;
    CString valuePart;
    if (pieces.count() == 2) {
        bridge = pieces[0]->trim();
        valuePart = pieces[1]->trim();
        // A name of blanks only is no name; the default bridge does not step in.
        if (bridge.isEmpty()) pieces.clear();
    } else if (pieces.count() == 1) {
        if (mDefaultBridge.isEmpty()) {
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               "@qorstr_CStateSwitch_buildExpression_NoDefBridge Default bridge name is not set.");
        }
        bridge = mDefaultBridge;
        valuePart = pieces[0]->trim();
    }
    if (pieces.count() != 1 && pieces.count() != 2) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CStateSwitch_buildExpression_BadSyntax Invalid 'if' attribute syntax.");
    }
    auto* cond = new CCond;
    // The group owns the condition from here on, so the error returns below need no cleanup.
    group.conds.append(cond);
    // The mark is cut off before the index is looked for, so it has to stand after the closing
    // bracket. In "mode![2]" it would stay part of the bridge name.
    if (bridge.length() > 0 && bridge[bridge.length() - 1] == '!') {
        cond->negated = true;
        bridge = CString(bridge, 0, bridge.length() - 1).trim();
    }
    const std::int32_t open = bridge.find("[");
    // Without a closing bracket the text is left whole and is looked up as a name.
    const std::int32_t close = open >= 0 ? bridge.find("]", open + 1) : -1;
    if (close >= 0) {
        cond->element = CString(bridge, open + 1, close - open - 1).toInt(0);
        bridge = CString(bridge, 0, open).trim();
    }
    // Sets the same flag as a mark after the bridge name; using both negates once, not twice.
    if (valuePart.length() > 0 && valuePart[0] == '!') {
        cond->negated = true;
        valuePart = CString(valuePart, 1, -1).trim();
    }
    cond->bridgeName = bridge;
    CStringList values;
    valuePart.split(values, ' ', true, true);
    if (values.count() == 0) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CStateSwitch_buildExpression_ValuesEmpty Value list cannot be empty: '%1'", text);
    }
    for (const CString* value : values) {
        // One leading '!' is already gone, so "!1 2" passes and negates the whole list, while "!1
        // !2" and "!!1" end here.
        if ((*value)[0] == '!') {
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               "@qorstr_CStateSwitch_buildExpression_NotNotAllowed The '!' sign is only allowed before "
                               "the list of values: '%1'",
                               valuePart);
        }
        bool ok = false;
        const std::int32_t number = value->toInt(0, &ok);
        if (!ok) {
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               "@qorstr_CStateSwitch_buildExpression_InvalidValue Invalid integer value '%1'", *value);
        }
        cond->values.append(number);
    }
    if (CError* error = ensureBridgeParam(cond->bridgeName, cond->key)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

// Gives back the key under which evaluateCondition will look for the ui-param, and creates that
// ui-param if there is none yet. The map entry is not made here but in onUIParamRegistered.
CError* CStateSwitch::ensureBridgeParam(const CString& bridgeName, CString& key) {
    // Keys are full names, so that a relative name and the full name of one
    // bridge share one ui-param.
    if (bridgeName == kSimpleValue && mBridgeParams.contains(bridgeName)) {
        key = bridgeName;
        return nullptr;
    }
    CParamBridge* bridge = nullptr;
    if (CError* error = findObjectChecked(bridgeName, bridge)) return CError::add(error, QOR_ERR_LOC, getFullName());
    key = bridge->getFullName();
    if (mBridgeParams.contains(key)) return nullptr;
    CAttrMap attrs;
    attrs.setString("bridge", key);
    attrs.setString("element", "{*/^ element}");
    attrs.setString("group-selector", getAttrString("group-selector"));
    CObject* param = nullptr;
    if (CError* error = createChild(param, "ui:ui-param", uniqueChildName(kDynamicParamName), false, nullptr, &attrs)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

// Tries the base name, then base-2, base-3 and so on until no child has it.
CString CStateSwitch::uniqueChildName(const char* base) {
    CString name(base);
    for (std::int32_t n = 2; findChild(name); ++n) name = CString(base, CString("-", CString::fromInt(n)));
    return name;
}

// ---------------------------------------------------------------------------
// The ui-params' side

void CStateSwitch::onUIParamRegistered(CUIParam* param) {
    CParamBridge* bridge = param->getBridge();
    // Must build the key just as ensureBridgeParam does, or conditions would not find their
    // ui-param. A second one for the same bridge takes the entry over.
    mBridgeParams.findOrInsert(bridge ? bridge->getFullName() : CString(kSimpleValue))->value = param;
}

void CStateSwitch::onUIParamActivated(CUIParam* /*param*/) {}

void CStateSwitch::onUIParamDeactivated(CUIParam* /*param*/) {}

// Which ui-param changed does not matter, since one expression can mix several bridges; everything
// is evaluated again.
CError* CStateSwitch::onUIParamChanged(CUIParam* /*param*/, std::int32_t /*firstElement*/,
                                       std::int32_t /*elementCount*/) {
    if (CError* error = updateStates(false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

void CStateSwitch::removeChild(CObject* child) {
    // A ui-param that leaves keeps no entry that would outlive it.
    for (auto* node = mBridgeParams.first(); node;) {
        // Taken before the erase, after which the node can no longer be asked for its successor.
        auto* next = mBridgeParams.next(node);
        if (node->value == child) mBridgeParams.erase(node);
        node = next;
    }
    CObject::removeChild(child);
}

// ---------------------------------------------------------------------------
// Evaluation and application

CError* CStateSwitch::updateStates(bool forced) {
    if (!forced && !mInitFinished) return nullptr;
    CPoolList<CStateData*> holding;
    for (CStateData* entry : mEntries) {
        if (evaluateExpression(*entry)) holding.append(entry);
    }
    if (holding.count == 0) {
        if (CError* error = applyEntry(mDefaultEntry)) return CError::add(error, QOR_ERR_LOC, getFullName());
        return nullptr;
    }
    for (CStateData* entry : holding) {
        if (CError* error = applyEntry(*entry)) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

// One group that holds is enough, and within a group the first failing condition ends the test. An
// entry without groups never holds.
bool CStateSwitch::evaluateExpression(const CStateData& entry) {
    for (const CCondGroup* group : entry.groups) {
        bool holds = true;
        for (const CCond* cond : group->conds) {
            if (!evaluateCondition(*cond)) {
                holds = false;
                break;
            }
        }
        if (holds) return true;
    }
    return false;
}

bool CStateSwitch::evaluateCondition(const CCond& cond) {
    CUIParam* param = findBridgeParam(cond.key);
    // A condition whose ui-param is absent, for instance after removeChild, counts as met even if
    // negated, so the rest of its group decides.
    if (!param) {
        CConsole::printLineAbout(getFullName(), "No UIParam for %s", cond.bridgeName.narrowCopy().c_str());
        return true;
    }
    const std::int32_t n = CUIParam::roundedInt(param->getValues(cond.element)[0]);
    // Starts from the answer for "no value matches" and flips it on a match. With values 1 and 3
    // and n = 3 the result is true, or false if negated. The break is needed: a value listed twice
    // would flip it back.
    bool result = cond.negated;
    for (std::int32_t value : cond.values) {
        if (value == n) {
            result = !result;
            break;
        }
    }
    return result;
}

// The tag comes first, so that the attributes reach the new objects and not those about to be
// released. For the same reason paths are resolved on every application and no object pointer is
// kept.
CError* CStateSwitch::applyEntry(CStateData& entry) {
    if (!entry.stateTag.isEmpty()) {
        if (CError* error = switchTag(entry.stateTag)) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    for (auto& set : entry.attrSets) {
        CStringList paths;
        set.key.split(paths, ' ', true, true);
        for (const CString* path : paths) {
            CObject* object = nullptr;
            if (CError* error = findObjectChecked(*path, object)) return CError::add(error, QOR_ERR_LOC, getFullName());
            if (CError* error = object->applyStoredAttrs(set.value, true)) {
                return CError::add(error, QOR_ERR_LOC, getFullName());
            }
        }
    }
    return nullptr;
}

CError* CStateSwitch::switchTag(const CString& tag) {
    // An unchanged tag keeps the existing objects along with their state.
    if (tag == mCurrentStateTag) return nullptr;
    for (CTarget<CObject*>* target : mTargets) {
        // One line of our own for a target that is gone, not the link's two.
        target->setRequired(false);
        CObject* object = target->find();
        target->setRequired(true);
        CObject* parent = object ? object->getParent() : nullptr;
        bool holdsSwitch = false;
        // Looks for the object among the switch and its ancestors. Replacing one of those would
        // take down the switch while this method runs, and an object without a parent has no place
        // for a successor.
        for (CObject* o = this; o && object; o = o->getParent()) holdsSwitch = holdsSwitch || o == object;
        if (!parent || holdsSwitch) {
            const CString path = target->getPath().narrowCopy();
            CConsole::printLineAbout(getFullName(), "State target skipped: %s", path.c_str());
            continue;
        }
        // Name and parent are fetched before the release, after which the object may be gone. The
        // successor gets the same short name under the same parent, so paths that lead there by
        // name still resolve.
        const CString name = object->getShortName();
        object->release();
        CObject* made = nullptr;
        if (CError* error = parent->createChild(made, tag, name)) return CError::add(error, QOR_ERR_LOC, getFullName());
        target->bind(this, made->getFullName());
        target->setRequired(true);
    }
    // Reached only when no creation failed; after an error the old tag stays, and the next
    // application tries again.
    mCurrentStateTag = tag;
    return nullptr;
}

}  // namespace qor
