// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

// Shows the window that the player is after, restored if minimised, above the others: the launcher,
// or the game window while the game runs and the launcher is hidden.
void bringToFront(QWidget* launcher);
