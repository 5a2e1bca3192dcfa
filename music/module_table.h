// The loaded modules of a music layer by their handles, shared by the backends that keep more
// than one (music/openmpt_music.cpp, music/web_music.cpp, music/offline_music.cpp). Not locked:
// each layer guards it as it guards the rest of its state.
#pragma once

#include <map>
#include <memory>
#include <utility>

#include "music/music.h"

template <typename Module>
class ModuleTable {
public:
    // Keeps `module` under a new handle, never 0 and never one in use; returns it.
    MusicHandle add(std::unique_ptr<Module> module)
    {
        while (next_ == 0 || modules_.count(next_) != 0)
            ++next_;
        const MusicHandle handle = next_++;
        modules_[handle] = std::move(module);
        return handle;
    }

    // The module of `handle`; null for 0 or a handle not (or no longer) in the table.
    Module* find(MusicHandle handle) const
    {
        const auto found = modules_.find(handle);
        return found == modules_.end() ? nullptr : found->second.get();
    }

    // Takes the module of `handle` out of the table (null when there is none): it is destroyed
    // with what is returned, after whatever the caller still has to do with it.
    std::unique_ptr<Module> take(MusicHandle handle)
    {
        const auto found = modules_.find(handle);
        if (found == modules_.end())
            return nullptr;
        std::unique_ptr<Module> module = std::move(found->second);
        modules_.erase(found);
        return module;
    }

private:
    std::map<MusicHandle, std::unique_ptr<Module>> modules_;
    MusicHandle next_ = 1;
};
