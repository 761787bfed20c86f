#pragma once

class QWidget;

// Runs the about box of its template modally over `parent`, in the parent's font; returns
// when it is closed with OK, Esc or its close box.
void RunAboutBoxModal(QWidget* parent);
