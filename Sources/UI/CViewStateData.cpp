/*
 * Keeps the command lists of a view by event name, creating a list with its first command and
 * erasing it with its last, so an event without commands has no entry.
 */
#include "UI/CViewStateData.h"

namespace qor {

void CViewStateData::addCommand(const CString& event, CViewCommand* command) {
    CCommandList& list = commands.findOrInsert(event)->value;
    if (list.indexOf(command) < 0) list.append(command);
}

void CViewStateData::removeCommand(const CString& event, CViewCommand* command) {
    auto* node = commands.find(event);
    if (!node) return;
    node->value.removeAt(node->value.indexOf(command));
    if (node->value.count == 0) commands.erase(node);
}

CViewStateData::CCommandList* CViewStateData::findCommands(const CString& event) {
    auto* node = commands.find(event);
    return node ? &node->value : nullptr;
}

bool CViewStateData::holdsCommand(const CString& event, CViewCommand* command) {
    const CCommandList* list = findCommands(event);
    return list && list->indexOf(command) >= 0;
}

// Sums the list lengths, so a command listed under two events counts twice.
std::int32_t CViewStateData::commandCount() const {
    std::int32_t n = 0;
    for (const auto& node : commands) n += node.value.count;
    return n;
}

}  // namespace qor
