// A library in the plug-in folder that lacks the plug-in export.
extern "C" __attribute__((visibility("default"))) int NotThePluginExport() { return 0; }
