inline TX
  C = <
    item
      W = 40
    end
    item
    end>
  E = <>
end