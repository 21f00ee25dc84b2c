// Builds the precompiled header (Precompiled.h) that every test program reuses.
