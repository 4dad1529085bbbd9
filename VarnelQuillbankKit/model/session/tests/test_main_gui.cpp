/*
 * Runs the tests under a QGuiApplication, for code without widgets.
 */
#include <QGuiApplication>

#include "test_main.h"

int main(int argc, char** argv) { return vqtest::testsLaufen<QGuiApplication>(argc, argv); }
