/*
 * Out-of-line virtual destructor, so implementations can be deleted through this interface.
 */
#include "FolderChooser.h"

FolderChooser::~FolderChooser() = default;
