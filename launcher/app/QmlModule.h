#pragma once
// Registers the C++ types of the Velkorand.Launcher QML module with the QML engine. The module's
// types sit in a static library, where nothing would otherwise keep their registration from
// being dropped by the linker; every program that loads the module's QML calls this first, on
// the UI thread, before its first engine is created.
namespace velkorand::launcher {

void RegisterQmlModule();

}  // namespace velkorand::launcher
