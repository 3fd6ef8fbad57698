/*
 * Gives the abstract opener its virtual destructor, defined out of line.
 */
#include "ServerEditorOpener.h"

ServerEditorOpener::~ServerEditorOpener() = default;
