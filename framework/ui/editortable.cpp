/*
 * Installs, for each table entry whose kind the factory knows, an editor creator that calls the
 * entry's maker with the given pane.
 */
#include "framework/ui/editortable.h"

#include "framework/contraption.h"

void InstallEditors(std::span<const TEditorEntry> table, TPatternedScrollBox& pane) {
    for (const TEditorEntry& entry : table) {
        TContraptionMaker* maker = TContraptionFactory::Instance().FindMaker(entry.kind);
        if (!maker) continue;
        maker->SetEditorCreator([make = entry.make, &pane](TWeavingContraption& contraption) {
            return make(contraption, pane);
        });
    }
}
