// Loads the built coolwarm plug-in once per test program through the Maya
// stand-in's host face, as Maya would.
#ifndef COOLWARM_TEST_PLUGIN_FIXTURE_H
#define COOLWARM_TEST_PLUGIN_FIXTURE_H

#include "mayaHost.h"

#include <string>

inline std::string pluginPath() { return COOLWARM_PLUGIN_FILE; }

// The plug-in the program keeps loaded, once a test has needed it.
inline mayahost::PluginRecord*& programPlugin()
{
    static mayahost::PluginRecord* plugin = nullptr;
    return plugin;
}

// The plug-in stays loaded for the rest of the program once a test needs it.
inline mayahost::PluginRecord* loadedPlugin()
{
    mayahost::PluginRecord*& plugin = programPlugin();
    if (!plugin)
        plugin = mayahost::loadPlugin(pluginPath());
    return plugin;
}

// For a test that loads and unloads the plug-in itself: the program's copy is
// unloaded for the test's length and loaded again after it, so that the test
// sees what a fresh Maya session sees whatever ran before it.
class WithoutProgramPlugin {
public:
    WithoutProgramPlugin() : wasLoaded_(programPlugin() != nullptr)
    {
        if (wasLoaded_) {
            mayahost::unloadPlugin(programPlugin());
            programPlugin() = nullptr;
        }
    }
    ~WithoutProgramPlugin()
    {
        if (wasLoaded_)
            loadedPlugin();
    }
    WithoutProgramPlugin(const WithoutProgramPlugin&) = delete;
    WithoutProgramPlugin& operator=(const WithoutProgramPlugin&) = delete;

private:
    bool wasLoaded_;
};

#endif
