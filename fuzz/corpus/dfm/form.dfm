object Form1: TForm1
  Caption = 'it''s'#13#10 + 'x'
  Font.Height = -11
  Color = $0000B0
  Gain = 500.0000
  Style = [fsBold, a]
  object L: TLabel
    V = Form1.A.B
  end
end
