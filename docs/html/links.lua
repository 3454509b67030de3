-- A link to another manual points at its HTML page: guide.md#x becomes
-- guide.html#x.
function Link(link)
  link.target = link.target:gsub("^([%w-]+)%.md(#?)", "%1.html%2")
  return link
end
