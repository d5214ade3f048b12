inherited F: TF
  L = (
    1.5E-3
    2s
    ()
  )
  D = {
    0A1b
    FF}
end
