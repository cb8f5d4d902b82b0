// The stand-in host's version text.
const char *hud_version() { return HUD_VERSION_STRING; }
