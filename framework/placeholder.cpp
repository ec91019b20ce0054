// Removed once the framework has sources.
