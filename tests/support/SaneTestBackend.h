#pragma once
// Scanning through the SANE "test" backend. Only a program linked with
// support/DeferredThreadCancel.cpp can point SANE at that backend, so no program that scans
// through it goes without the cancellation fix described there.
namespace dz::test
{

// Points libsane at tests/sane (read once, when libsane is initialised).
void useSaneTestBackend();

} // namespace dz::test
