// Builds the precompiled header (Precompiled.h) that the app's libraries and tests reuse.
