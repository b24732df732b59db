/*
 * Carries preset bytes between the host's descriptor and a StoredPreset. Reading opens the
 * descriptor, walks its keys, closes it and then disposes of it. Writing fills an alias handle,
 * puts it under the key, and takes the new descriptor from the closing call. The handles obtained
 * here are disposed of here, except the finished descriptor, which is left in the record for the
 * host.
 */
#include "plugin/DescriptorScripting.h"

#include <cstring>

#include "plugin/PluginHooks.h"
#include "plugin/PluginState.h"

namespace umbrix::plugin {

QBErr ReadScriptPreset(QBFilterRecord& record, StoredPreset* out) {
    // The default for a record without descriptor parameters; otherwise the host's playInfo
    // replaces it below.
    out->displayDialog = true;
    QBDescriptorParameters* params = record.descriptorParameters;
    if (!params) return noErr;
    QBReadDescriptorProcs* procs = params->readDescriptorProcs;
    QBHandleProcs* handles = hostHandleProcs();
    QBErr err = noErr;
    if (procs && procs->openReadDescriptor && procs->getKey && procs->getAlias && procs->closeReadDescriptor &&
        params->descriptor && handles) {
        const QBFourCC keys[] = {kPresetKey, 0};
        if (QBReadDescriptorToken token = procs->openReadDescriptor(params->descriptor, keys)) {
            QBFourCC key = 0, type = 0;
            std::int32_t flags = 0;
            while (err == noErr && procs->getKey(token, &key, &type, &flags)) {
                if (key != kPresetKey) {
                    // Breaking out still reaches the close and disposal below, so the token and
                    // the descriptor are not leaked.
                    err = descriptorUnexpectedKeyErr;
                    break;
                }
                QBHandle alias = nullptr;
                err = procs->getAlias(token, &alias);
                // The loop condition tests err again, so a failure ends the loop, while a null
                // alias only moves on to the next key.
                if (err != noErr || !alias) continue;
                const std::int32_t size = handles->getSize(alias);
                // The size is checked before locking and copying. A refused preset leaves err as
                // it was, and its alias is still disposed of below.
                if (size < 0 || size > kMaxStoredPresetBytes) {
                    pluginLog("The stored preset (%d bytes) is refused.", int(size));
                } else if (const char* bytes = handles->lock(alias, true)) {
                    out->bytes = std::vector<std::uint8_t>(bytes, bytes + size);
                    handles->unlock(alias);
                } else if (size == 0) {
                    // An empty handle may lock to null; it still counts as a stored preset of no
                    // bytes.
                    out->bytes = std::vector<std::uint8_t>();
                }
                handles->disposeHandle(alias);
            }
            // A failing close is the error; otherwise what reading met stays.
            if (const QBErr closed = procs->closeReadDescriptor(token); closed != noErr) err = closed;
            // The descriptor goes only after its token is closed, and the field is cleared so that
            // the disposed handle is not used again.
            handles->disposeHandle(params->descriptor);
            params->descriptor = nullptr;
        }
    }
    out->displayDialog = params->playInfo == plugInDialogDisplay;
    if (err != noErr) pluginLog("Reading the scripting record ended with %d.", int(err));
    return err;
}

QBErr WriteScriptPreset(QBFilterRecord& record, const std::vector<std::uint8_t>& bytes) {
    QBDescriptorParameters* params = record.descriptorParameters;
    QBWriteDescriptorProcs* procs = params ? params->writeDescriptorProcs : nullptr;
    QBHandleProcs* handles = hostHandleProcs();
    if (!procs || !procs->openWriteDescriptor || !procs->putAlias || !procs->closeWriteDescriptor || !handles)
        return noErr;
    if (bytes.size() > std::size_t(kMaxStoredPresetBytes)) {
        // Too large a preset is logged but is no error to the caller, and the descriptor already
        // in the record stays.
        pluginLog("The preset (%zu bytes) is too large to record.", bytes.size());
        return noErr;
    }
    QBWriteDescriptorToken token = procs->openWriteDescriptor();
    if (!token) {
        pluginLog("The host cannot record the preset.");
        return descriptorWriteErr;
    }
    QBHandle alias = handles->newHandle(std::int32_t(bytes.size()));
    char* at = alias ? handles->lock(alias, true) : nullptr;
    // A null lock is a failure only when there are bytes to copy; an empty preset goes on with its
    // alias.
    if (!alias || (!at && !bytes.empty())) {
        // Nothing is recorded: the open descriptor is closed and dropped.
        pluginLog("No memory to record the preset.");
        QBHandle dropped = nullptr;
        procs->closeWriteDescriptor(token, &dropped);
        if (dropped) handles->disposeHandle(dropped);
        if (alias) handles->disposeHandle(alias);
        return memFullErr;
    }
    if (at) {
        if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
        handles->unlock(alias);
    }
    const QBErr err = procs->putAlias(token, kPresetKey, alias);
    // The previous descriptor is released before the new one takes its place. This happens even
    // when putAlias failed, and that error is still returned at the end.
    if (params->descriptor) handles->disposeHandle(params->descriptor);
    params->descriptor = nullptr;
    QBHandle descriptor = nullptr;
    procs->closeWriteDescriptor(token, &descriptor);
    params->descriptor = descriptor;
    params->recordInfo = plugInDialogOptional;
    if (alias) handles->disposeHandle(alias);
    if (err != noErr) pluginLog("Recording the preset ended with %d.", int(err));
    return err;
}

StoredPreset DescriptorScripting::read(QBFilterRecord& record) {
    StoredPreset out;
    out.error = ReadScriptPreset(record, &out);
    return out;
}

QBErr DescriptorScripting::write(QBFilterRecord& record, const std::vector<std::uint8_t>& bytes) {
    return WriteScriptPreset(record, bytes);
}

}  // namespace umbrix::plugin
