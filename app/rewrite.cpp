#include "app/rewrite.h"

#include <iostream>

#include "app/document.h"
#include "app/headlessview.h"
#include "app/settings.h"
#include "audio/AudioEngine.h"
#include "framework/soundfilepaths.h"

int RunRewrite(const std::string& input, const std::string& output, std::ostream* messages) {
    // Sound-file names resolve as they would in the window.
    {
        const TSettingsStore settings;
        SoundFilePaths().Load(settings);
    }
    TAudioEngineModule engine;
    int status = 1;
    {
        THeadlessDocumentView view(engine, messages);
        QWDocument document(engine, view);
        QWDocumentQueries queries(view);
        NXDocumentManager manager(&queries, &document);
        if (manager.OpenFile(input) && document.LastReadStatus() == rsRead) {
            if (!document.ReadProblems().empty()) {
                // A copy without the lines left out would pass for the whole document.
                (messages ? *messages : std::cerr) << "tarnwave: " << input << " was not read whole; nothing was written\n";
            } else {
                document.SetPath(output);
                if (document.Write()) status = 0;
            }
        }
    }  // the view destroys the contraptions before the engine goes
    return status;
}
