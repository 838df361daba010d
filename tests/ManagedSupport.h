#pragma once

// What the tests of a managed account share: a generator of their own and
// a fixture whose every case starts on a fresh sandbox and a fresh store of
// accounts, LogonUserW judged by that store.

#include "CommandSupport.h"

#include <memory>
#include <random>

// Random bytes of the test's own, the same for the same seed.
inline std::function<void(PUCHAR, ULONG)> Seeded(unsigned seed)
{
    auto random = std::make_shared<std::mt19937>(seed);
    return [random](PUCHAR pb, ULONG cb) {
        for (ULONG i = 0; i < cb; i++)
            pb[i] = static_cast<UCHAR>((*random)() & 0xFF);
    };
}

// The IDs of the events reported, without their severity bits.
inline std::vector<DWORD> EventIds(const RegistryApiRecorder& api)
{
    std::vector<DWORD> ids;
    for (const RecordedEvent& event : api.events)
        ids.push_back(event.id & 0xFFFF);
    return ids;
}

// kestrovecfg rotate with these arguments.
inline CommandRun Rotate(std::vector<std::string> args = {})
{
    return RunCommand([&args] {
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(&arg[0]);
        return RunRotate(static_cast<int>(argv.size()), argv.data());
    });
}

class ManagedTest : public KestroveTest
{
protected:
    void Fresh()
    {
        FreshCase();
        api.reset();
        api.reset(new RegistryApiRecorder);
        api->logonsByAccounts = true;
        api->random = Seeded(1217);
    }

    std::unique_ptr<RegistryApiRecorder> api;
};
