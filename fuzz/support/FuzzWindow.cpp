/*
 * Answers from the recorded maps without inserting entries, so an id nobody has set reads as empty
 * text and as enabled.
 */
#include "support/FuzzWindow.h"

std::string FuzzWindow::Text(int id) const
{
    const auto it = texts.find(id);
    return it == texts.end() ? std::string() : it->second;
}

bool FuzzWindow::IsEnabled(int id) const
{
    const auto it = enabled.find(id);
    return it == enabled.end() || it->second;
}

bool FuzzWindow::UiChooseFile(std::string* path)
{
    if (fileToChoose.empty())
        return false;
    *path = fileToChoose;
    return true;
}
