#pragma once
// The corrections of the current page: quarter turns, crop, clearing the selection, quick
// contrast, undo, and the effect dialogs; and the quick-contrast settings they use.
// User-interface thread only.
namespace dz
{

class CorrectionCommands
{
  public:
    CorrectionCommands() = default;

    // The quick-contrast settings ("快速对比度"), read from and written to the settings file.
    int autoBright() const { return m_autoBright; }
    int autoContrast() const { return m_autoContrast; }
    void setQuickContrast(int bright, int contrast)
    {
        m_autoBright = bright;
        m_autoContrast = contrast;
    }

    void rotateLeft() {}
    void rotateRight() {}
    void crop() {}
    void clearSelection() {}
    void quickContrast() {}
    void undo() {}
    // An effect dialog chosen by the action's tag, and "全部特效".
    void effect(int) {}
    void allEffects() {}

  private:
    int m_autoBright = 40;
    int m_autoContrast = 20;
};

} // namespace dz
